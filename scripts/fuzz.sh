#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz/) and runs each for FUZZ_SECONDS (default
# 600), FUZZ_PROCS at a time (default 4), from seed corpora made of the build's real files:
# the scenes and prefabs, the animal catalogue, the packed archive's target lists and
# small archives of its entries, preference contents, lens files, script lines of every
# kind and the store page's addresses and messages.
# Corpora grow in build-fuzz/corpus/<target>/; a crash is written to
# build-fuzz/crashes/<target>/ and fails the run. Prints each target's time, executions and
# crashes. scripts/test.sh runs it briefly (FUZZ_SECONDS=20).
#
#   ./scripts/fuzz.sh                     # 10 minutes each
#   FUZZ_SECONDS=3600 ./scripts/fuzz.sh   # an hour each
#   ./scripts/fuzz.sh scene script        # only these
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-600}"
procs="${FUZZ_PROCS:-4}"
jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(unpacker preferences catalogue scene script targets webview picture lens)

# The real files come from the normal build's generated content.
if [ ! -f build/resources/json/hewan.json ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$jobs" >/dev/null
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVIK_FUZZ=ON \
  -DSORVIK_CONTENT=OFF -DSORVIK_DESKTOP=OFF -DSORVIK_BENCH=OFF -DSORVIK_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null

fuzz="$PWD/build-fuzz"
seeds="$fuzz/seeds"
rm -rf "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$fuzz/bin/fuzz_make_seeds" "$seeds" build/streaming/*.streamingassets
mkdir -p "$seeds/catalogue" "$seeds/scene"
cp build/resources/json/hewan.json "$seeds/catalogue/"
cp scenes/*.json "$seeds/scene/"
find scenes/prefabs -name '*.prefab' -exec cp {} "$seeds/scene/" \;

export FUZZ_ROOT="$fuzz" FUZZ_SECONDS="$seconds" SORVIK_FUZZ_RESOURCES="$PWD/build/resources"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
printf '%s\n' "${targets[@]}" | xargs -P "$procs" -I{} bash -c '
  t={}; corpus="$FUZZ_ROOT/corpus/$t"; crashes="$FUZZ_ROOT/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  nice -n 10 "$FUZZ_ROOT/bin/fuzz_$t" "$corpus" "$FUZZ_ROOT/seeds/$t" -max_total_time="$FUZZ_SECONDS" \
    -max_len=65536 -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1 \
    >"$FUZZ_ROOT/$t.log" 2>&1 || true
' || true

set +e +o pipefail  # counting below: a grep that finds nothing is a 0
failed=0
for t in "${targets[@]}"; do
  log="$fuzz/$t.log"
  runs=$(grep -o "stat::number_of_executed_units: *[0-9]*" "$log" | grep -o "[0-9]*$")
  took=$(grep -o "Done [0-9]* runs in [0-9]* second" "$log" | grep -o "in [0-9]*" | grep -o "[0-9]*")
  found=$(find "$fuzz/crashes/$t" -type f | wc -l)
  echo "fuzz $t: ${took:-?} s, ${runs:-?} executions, corpus $(find "$fuzz/corpus/$t" -type f | wc -l), crashes $found"
  if [ "$found" -gt 0 ] || [ -z "$runs" ]; then
    failed=1
    grep -m3 -E "ERROR|runtime error|deadly signal" "$log"
  fi
done
exit $failed
