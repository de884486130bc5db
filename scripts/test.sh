#!/usr/bin/env bash
# Sets up, checks the format, builds and runs every test: once in a normal build (with
# the generated content, the slow store kill test included), once with the address and
# undefined-behaviour sanitizers (without the slow label), then a short monkey under the
# sanitizers and each fuzz target for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-format.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVIK_SANITIZE=ON \
  -DSORVIK_CONTENT=OFF -DSORVIK_DESKTOP=OFF -DSORVIK_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
(cd build-sanitize && ctest --output-on-failure -j"$jobs" -LE slow)

# A few thousand random events from every scene, on the normal build's content; a run that
# fails keeps its script and trace in build-sanitize/monkey/.
device="$(mktemp -d)"
trap 'rm -rf "$device"' EXIT
rm -rf build-sanitize/monkey
build-sanitize/bin/sorvik --headless --monkey "${MONKEY_EVENTS:-3000}" --seed "${MONKEY_SEED:-1}" \
  --data "$device" --events build-sanitize/monkey --resources build/resources --streaming build/streaming \
  --scenes scenes

FUZZ_SECONDS="${FUZZ_SECONDS:-20}" ./scripts/fuzz.sh
