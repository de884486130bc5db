#!/usr/bin/env bash
# A long monkey run under the address and undefined-behaviour sanitizers: a million random
# events (SOAK_EVENTS) over many seeds, in SOAK_PROCS parallel processes of the sanitizer
# build, each process SOAK_CHUNK events (its runs start from the start scene and from
# every scene in turn). Most runs start on a device that has been through the first start,
# half the HTTP answers bring a real picture, and half the AR runs look through a camera:
# frames of the unpacked cards in a hand-held view, made here. Prints runs, events,
# crashes, sanitizer reports and hangs; a run that crashed or hung keeps its script and
# trace under build-sanitize/soak/, to replay with --script. Exit 0 only when all of them
# are 0.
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
cmake --build build-sanitize -j"$jobs" --target sorvik sorvik-card-video >/dev/null

out="build-sanitize/soak"
rm -rf "$out"
mkdir -p "$out"
# Its own copy of the program and what it reads: a rebuild or a merge meanwhile leaves the
# soak alone.
cp build-sanitize/bin/sorvik "$out/sorvik"
cp -r scenes build/resources build/streaming "$out/"

# The camera: a first start unpacks the cards, and their frames are made from them.
printf '%s\n' '{"answer":{"dialog":"positive","permissions":{"android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}}' \
  >"$out/prepare.jsonl"
"$out/sorvik" --headless --data "$out/prepared" --script "$out/prepare.jsonl" --until 30 \
  --resources "$out/resources" --streaming "$out/streaming" --scenes "$out/scenes" >/dev/null 2>&1
lists=$(find "$out/prepared" -name marker_hewan.json -o -name targets_test4d.json | sort)
camera=()
if [ -n "$lists" ] && build-sanitize/bin/sorvik-card-video "$out/cards" $lists; then
  camera=(--camera "$out/cards")
else
  echo "soak: no card frames; the AR runs see no camera"
fi
rm -rf "$out/prepared" "$out/prepare.jsonl"
chunks=$(((events + chunk - 1) / chunk))
# A generous wall-clock limit per process, above the monkey's own limit per run.
limit=$((600 + chunk / 10))
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export SOAK_OUT="$PWD/$out" SOAK_LIMIT="$limit" SOAK_CAMERA="${camera[*]}"

start=$(date +%s)
echo "soak: $events events in $chunks processes of $chunk, $procs at a time, seeds from $seed"
seq 0 $((chunks - 1)) | xargs -P "$procs" -I{} bash -c '
  i={}; n='"$chunk"'; last=$(( '"$events"' - i * n )); [ "$last" -lt "$n" ] && n=$last
  s=$(( '"$seed"' + i * 100000 ))
  nice -n 10 timeout -s KILL "$SOAK_LIMIT" "$SOAK_OUT/sorvik" --headless --monkey "$n" \
    --seed "$s" --data "$SOAK_OUT/data-$i" --events "$SOAK_OUT/failed-$i" \
    --resources "$SOAK_OUT/resources" --streaming "$SOAK_OUT/streaming" \
    --scenes "$SOAK_OUT/scenes" $SOAK_CAMERA >"$SOAK_OUT/$i.out" 2>"$SOAK_OUT/$i.err" || echo "$?" >"$SOAK_OUT/$i.code"
  rm -rf "$SOAK_OUT/data-$i"
' || true

set +e +o pipefail  # counting below: a grep that finds nothing is a 0
find "$out" -type d -empty -delete
sum() { grep -ho "$1 [0-9]*" "$out"/*.out 2>/dev/null | awk '{s += $NF} END {print s + 0}'; }
runs=$(sum "runs")
sent=$(sum "events")
crashes=$(sum "crashes")
hangs=$(sum "hangs")
found=$(sum "cards found")
camera_found=$(sum "through the camera")
saved=$(sum "pictures saved")
# A process that the wall-clock limit killed (137) hung as a whole.
hangs=$((hangs + $(grep -lx 137 "$out"/*.code 2>/dev/null | wc -l)))
reports=$(grep -hcE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$out"/*.err 2>/dev/null |
  awk '{s += $1} END {print s + 0}')
seconds=$(($(date +%s) - start))
echo "soak: runs $runs, events $sent, crashes $crashes, sanitizer reports $reports, hangs $hangs ($seconds s)"
echo "soak: reached: cards found $found (through the camera $camera_found), pictures saved $saved"
grep -h "monkey: run " "$out"/*.out 2>/dev/null | head -20
[ "$crashes" -eq 0 ] && [ "$reports" -eq 0 ] && [ "$hangs" -eq 0 ]
