#!/usr/bin/env bash
# Sets up, checks the format, builds and runs every test: once in a normal build (with
# the generated content, the slow store kill test included), once with the address and
# undefined-behaviour sanitizers (without the slow label), then a short monkey under the
# sanitizers and each fuzz target for a short time; where emscripten and chromium are
# installed, also the browser build and its tests in chromium.
# What does not depend on another stage runs beside it: the builds (and the browser's
# libraries) together, then both test suites, the monkey, the fuzzers and the browser
# build with its tests together. Each stage's output goes to
# build-logs/<stage>.log (shown when it fails) and its time is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
began=$SECONDS

# stage NAME COMMAND...: runs COMMAND with its output in the stage's log, says how long it took.
stage() {
  local name="$1" t0=$SECONDS
  shift
  if "$@" >"$logs/$name.log" 2>&1; then
    echo "stage $name: $((SECONDS - t0)) s"
  else
    echo "stage $name FAILED after $((SECONDS - t0)) s (log: $logs/$name.log):"
    tail -n 80 "$logs/$name.log"
    return 1
  fi
}

# Runs each "NAME COMMAND" line's stage side by side; fails when any of them failed.
together() {
  local pids=() failed=0
  for line in "$@"; do
    # shellcheck disable=SC2086
    stage $line &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  return $failed
}

# A stage's command runs as a condition, where set -e does not stop it: steps are chained.
normal_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j"$jobs"
}
sanitize_build() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVIK_SANITIZE=ON \
    -DSORVIK_CONTENT=OFF -DSORVIK_DESKTOP=OFF -DSORVIK_BENCH=OFF && cmake --build build-sanitize -j"$jobs"
}
fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVIK_FUZZ=ON \
    -DSORVIK_CONTENT=OFF -DSORVIK_DESKTOP=OFF -DSORVIK_BENCH=OFF -DSORVIK_TESTS=OFF &&
    cmake --build build-fuzz -j"$jobs"
}
normal_tests() { (cd build && ctest --output-on-failure -j"$jobs"); }
sanitize_tests() {
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
  (cd build-sanitize && ctest --output-on-failure -j"$jobs" -LE slow)
}
# A few thousand random events from every scene, on the normal build's content; a run that
# fails keeps its script and trace in build-sanitize/monkey/.
monkey() {
  local device status
  device="$(mktemp -d)" || return 1
  rm -rf build-sanitize/monkey
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-sanitize/bin/sorvik --headless --monkey "${MONKEY_EVENTS:-3000}" --seed "${MONKEY_SEED:-1}" \
    --data "$device" --events build-sanitize/monkey --resources build/resources --streaming build/streaming \
    --scenes scenes
  status=$?
  rm -rf "$device"
  return $status
}
# The browser build, where the machine has emscripten and chromium: its libraries (from the
# cache outside the clone, built once, beside the other builds), then the site on the
# normal build's content and its tests (traces against the native build, the page driven
# in chromium with real touches), beside the other test stages.
web_present() { command -v emcc >/dev/null 2>&1 && command -v chromium >/dev/null 2>&1; }
# Built once per machine; nothing else runs for most of its time, so it takes every core.
# Both variants: the plain libraries and the threaded ones for cross-origin isolated pages.
web_deps() {
  WEB_DEPS_JOBS="${WEB_DEPS_JOBS:-$jobs}" ./scripts/web-deps.sh &&
    WEB_DEPS_THREADS=1 WEB_DEPS_JOBS="${WEB_DEPS_JOBS:-$jobs}" ./scripts/web-deps.sh
}
web_tests() {
  WEB_JOBS="${WEB_JOBS:-$((jobs / 3 + 1))}" WEB_NATIVE_BUILD=build ./scripts/build-web.sh &&
    (cd build-web && ctest --output-on-failure -j2)
}
# Every fuzz target at once: each is one process on one core.
fuzzers() { FUZZ_SECONDS="${FUZZ_SECONDS:-20}" FUZZ_PROCS="${FUZZ_PROCS:-8}" ./scripts/fuzz.sh; }

stage setup ./scripts/setup.sh
stage format ./scripts/check-format.sh
builds=("build normal_build" "build-sanitize sanitize_build" "build-fuzz fuzz_build")
checks=("tests normal_tests" "tests-sanitize sanitize_tests" "monkey monkey" "fuzz fuzzers")
if web_present; then
  builds+=("web-deps web_deps")
  checks+=("web web_tests")
else
  echo "stage web: skipped (no emscripten or chromium; scripts/setup.sh installs them)"
fi
together "${builds[@]}"
status=0
together "${checks[@]}" || status=1
grep -h "^fuzz " "$logs/fuzz.log" || true
echo "all stages: $((SECONDS - began)) s"
exit $status
