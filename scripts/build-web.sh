#!/usr/bin/env bash
# Builds the application as WebAssembly on the libraries scripts/web-deps.sh builds (or
# finds in its cache): the site for the browser in build-web/site/ (the page, sorvik.js +
# .wasm, the content packed in sorvik.data; serve it with scripts/serve-web.sh) and, beside
# it, the headless program for Node (build-web/bin/sorvik.js + .wasm), run as
#   node build-web/bin/sorvik.js --headless --scene SceneMenu --until 5 --trace - \
#     --resources build/resources --streaming build/streaming --scenes scenes
# The content is a native build's (build/ by default, WEB_NATIVE_BUILD to change it).
# WEB_TARGET=NAME builds that target alone (store_sound_page: the sound and storage page).
# Before it, build-web-threads/ builds the threaded program (the tracker on a worker thread,
# on web-deps.sh's threaded libraries) into the same site as sorvik-threads.js, .wasm and
# .worker.js, which the page loads where it is cross-origin isolated; WEB_THREADS=0 skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${WEB_JOBS:-3}"  # the machine is shared
prefix="$(./scripts/web-deps.sh | tail -1)"
acorn="$(dpkg -L node-acorn | awk '/\/acorn\/package\.json$/ && !f {print; f = 1}')"
export NODE_PATH="$(dirname "$(dirname "$acorn")")"
export NODE_OPTIONS="--no-experimental-fetch"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
native="$(realpath -m "${WEB_NATIVE_BUILD:-build}")"
# The threaded program first: the site's service worker lists the files it finds.
if [ "${WEB_THREADS:-1}" = 1 ] && [ -z "${WEB_TARGET:-}" ]; then
  tprefix="$(WEB_DEPS_THREADS=1 ./scripts/web-deps.sh | tail -1)"
  PKG_CONFIG_LIBDIR="$tprefix/lib/pkgconfig" emcmake cmake -S . -B build-web-threads -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$tprefix" -DCMAKE_FIND_ROOT_PATH="$tprefix" -DOpenCV_DIR="$tprefix/lib/cmake/opencv4" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
    -DSORVIK_WEB_THREADS=ON -DSORVIK_WEB_THREADS_SITE="$(realpath -m build-web/site)"
  cmake --build build-web-threads -j"$jobs" --target sorvik-web
fi
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DOpenCV_DIR="$prefix/lib/cmake/opencv4" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
  -DSORVIK_WEB_NATIVE_BUILD="$native"
cmake --build build-web -j"$jobs" ${WEB_TARGET:+--target "$WEB_TARGET"}
