#!/usr/bin/env bash
# Checks that every C++ source follows the house .clang-format (clang-format 14); prints
# what differs and fails when anything does. `clang-format-14 -i FILE` fixes a file.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null 2>&1 || format=clang-format
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$format" --dry-run --Werror
else
  find . -path ./build -prune -o -path ./build-sanitize -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -r "$format" --dry-run --Werror
fi
