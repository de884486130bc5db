#!/usr/bin/env bash
# Sets up, builds and runs the application. Extra arguments go to the application
# (for example --headless --until 10 --trace -).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
exec build/bin/sorvik "$@"
