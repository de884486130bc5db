#!/usr/bin/env bash
# A long monkey run under the address and undefined-behaviour sanitizers: a million random
# events (SOAK_EVENTS) over many seeds, in SOAK_PROCS parallel processes of the sanitizer
# build, each process SOAK_CHUNK events (its runs start from the start scene and from
# every scene in turn). Prints runs, events, crashes, sanitizer reports and hangs; a run
# that crashed or hung keeps its script and trace under build-sanitize/soak/, to replay
# with --script. Exit 0 only when all of them are 0.
#
#   ./scripts/soak.sh                       # 1,000,000 events, 4 processes
#   SOAK_EVENTS=50000 ./scripts/soak.sh     # a shorter one
set -euo pipefail
cd "$(dirname "$0")/.."
events="${SOAK_EVENTS:-1000000}"
procs="${SOAK_PROCS:-4}"
chunk="${SOAK_CHUNK:-20000}"
seed="${SOAK_SEED:-$(date +%s)}"
jobs="${SOAK_BUILD_JOBS:-4}"

# The sanitizer build runs; the normal build gives it the generated content.
if [ ! -f build/streaming/*.streamingassets ] || [ ! -d build/resources ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$jobs" >/dev/null
fi
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVIK_SANITIZE=ON \
  -DSORVIK_CONTENT=OFF -DSORVIK_DESKTOP=OFF -DSORVIK_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs" --target sorvik >/dev/null

out="build-sanitize/soak"
rm -rf "$out"
mkdir -p "$out"
# Its own copy of the program and what it reads: a rebuild or a merge meanwhile leaves the
# soak alone.
cp build-sanitize/bin/sorvik "$out/sorvik"
cp -r scenes build/resources build/streaming "$out/"
chunks=$(((events + chunk - 1) / chunk))
# A generous wall-clock limit per process, above the monkey's own limit per run.
limit=$((600 + chunk / 10))
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export SOAK_OUT="$PWD/$out" SOAK_LIMIT="$limit"

start=$(date +%s)
echo "soak: $events events in $chunks processes of $chunk, $procs at a time, seeds from $seed"
seq 0 $((chunks - 1)) | xargs -P "$procs" -I{} bash -c '
  i={}; n='"$chunk"'; last=$(( '"$events"' - i * n )); [ "$last" -lt "$n" ] && n=$last
  s=$(( '"$seed"' + i * 100000 ))
  nice -n 10 timeout -s KILL "$SOAK_LIMIT" "$SOAK_OUT/sorvik" --headless --monkey "$n" \
    --seed "$s" --data "$SOAK_OUT/data-$i" --events "$SOAK_OUT/failed-$i" \
    --resources "$SOAK_OUT/resources" --streaming "$SOAK_OUT/streaming" \
    --scenes "$SOAK_OUT/scenes" >"$SOAK_OUT/$i.out" 2>"$SOAK_OUT/$i.err" || echo "$?" >"$SOAK_OUT/$i.code"
  rm -rf "$SOAK_OUT/data-$i"
' || true

set +e +o pipefail  # counting below: a grep that finds nothing is a 0
find "$out" -type d -empty -delete
sum() { grep -ho "$1 [0-9]*" "$out"/*.out 2>/dev/null | awk '{s += $2} END {print s + 0}'; }
runs=$(sum "runs")
sent=$(sum "events")
crashes=$(sum "crashes")
hangs=$(sum "hangs")
# A process that the wall-clock limit killed (137) hung as a whole.
hangs=$((hangs + $(grep -lx 137 "$out"/*.code 2>/dev/null | wc -l)))
reports=$(grep -hcE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$out"/*.err 2>/dev/null |
  awk '{s += $1} END {print s + 0}')
seconds=$(($(date +%s) - start))
echo "soak: runs $runs, events $sent, crashes $crashes, sanitizer reports $reports, hangs $hangs ($seconds s)"
grep -h "monkey: run " "$out"/*.out 2>/dev/null | head -20
[ "$crashes" -eq 0 ] && [ "$reports" -eq 0 ] && [ "$hangs" -eq 0 ]
