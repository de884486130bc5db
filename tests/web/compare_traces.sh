#!/usr/bin/env bash
# Runs a few headless scripted flows in a native build and in the WebAssembly build, on the
# native build's content and the same fresh device root, and checks that the traces are
# the same byte for byte: the runtime is deterministic across compilers.
#   compare_traces.sh NATIVE_BUILD WEB_BUILD
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
native="$(realpath "$1")" web="$(realpath "$2")"
scenes="$(realpath "$here/../../scenes")"
[ -x "$native/bin/sorvik" ] || { echo "no native program in $native" >&2; exit 1; }
[ -f "$web/bin/sorvik.js" ] || { echo "no web program in $web" >&2; exit 1; }
export NODE_OPTIONS="--no-experimental-fetch"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
while read -r name args; do
  case "$name" in "" | "#"*) continue ;; esac
  for side in native web; do
    # The same device root for both, so that the paths in the traces are the same.
    rm -rf "$work/device" && mkdir -p "$work/device"
    run=("$native/bin/sorvik")
    [ "$side" = web ] && run=(node "$web/bin/sorvik.js")
    # shellcheck disable=SC2086 # the flow's arguments are words
    if ! "${run[@]}" --headless --data "$work/device" --resources "$native/resources" \
      --streaming "$native/streaming" --scenes "$scenes" --clock 2026-01-02T10:00:00 \
      --script "$here/$name.jsonl" --trace "$work/$name.$side" $args 2>"$work/$name.$side.log"; then
      echo "$name: the $side run failed:" >&2
      tail -5 "$work/$name.$side.log" >&2
      failed=1
      continue 2
    fi
  done
  if cmp -s "$work/$name.native" "$work/$name.web"; then
    echo "$name: same trace ($(wc -l <"$work/$name.native") lines)"
  else
    echo "$name: the traces differ:" >&2
    diff "$work/$name.native" "$work/$name.web" | head -20 >&2
    failed=1
  fi
done <"$here/flows.txt"
exit "$failed"
