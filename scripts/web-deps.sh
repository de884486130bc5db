#!/usr/bin/env bash
# Builds the C/C++ libraries the application links as WebAssembly, from Debian's source
# packages only, with Debian's emscripten, into a cache outside the clone:
#   ${XDG_CACHE_HOME:-~/.cache}/sorvik/web-deps/<key>/prefix
# The key is made of the source packages' versions, the compiler's version, the flags and
# the recipe's number, so a fresh clone on the same machine reuses a finished build and a
# changed recipe gets a new one. Prints the prefix on its last line. Each library's build time is
# kept in <key>/timings.txt.
#   --print-prefix  only prints the prefix of the current key (no install, no build)
# WEB_DEPS_THREADS=1 builds the threaded variant (-pthread in every library) under a key of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${WEB_DEPS_JOBS:-3}"  # the machine is shared

# The libraries, in build order (each may use the ones before it).
sources=(zlib libpng1.6 libjpeg-turbo freetype libogg libvorbis flac opus libsndfile libsamplerate mbedtls libzip libsodium
  libyaml minizip assimp opencv)
cflags="-O2 -fexceptions"
simd="-msimd128"  # OpenCV's universal intrinsics on WebAssembly SIMD
threads=""
[ "${WEB_DEPS_THREADS:-0}" = 1 ] && threads="-pthread"
cflags="$cflags${threads:+ $threads}"
# OpenCV without exception catching of its own: with -fexceptions every call that may throw
# in its hot loops goes out to JavaScript and back (emscripten's exceptions are
# JavaScript-based). A throw still reaches the caller's catch; OpenCV's own frames on the
# way run no destructors (what they held stays allocated). Its video input and picture
# files try their backends and decoders in turn, catching each one's failure: those two
# modules keep -fexceptions.
opencv_cflags="-O2${threads:+ $threads}"
opencv_catching="opencv_videoio opencv_imgcodecs"
recipe=1          # raise when a library's recipe below changes, so that the cache is built anew

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

have_deb_src() {
  grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list
}

setup() {
  local changed=0
  if ! have_deb_src; then
    # The source entries mirror the binary ones.
    local tmp
    tmp="$(mktemp)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$tmp"
      $sudo install -m 644 "$tmp" /etc/apt/sources.list.d/sorvik-deb-src.sources
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$tmp"
      $sudo install -m 644 "$tmp" /etc/apt/sources.list.d/sorvik-deb-src.list
    fi
    rm -f "$tmp"
    changed=1
  fi
  local missing=()
  for p in emscripten node-acorn dpkg-dev cmake make pkg-config autoconf automake libtool libutfcpp-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "$changed" = 1 ] || [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# The newest version of a source package the mirror lists (a security update may be
# listed in the index before its files are there: fetch() falls back to older ones).
versions_of() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -u | sort -rV; }

compute_key() {
  local line=""
  for s in "${sources[@]}"; do
    line+="$s=$(versions_of "$s" | head -1);"
  done
  line+="utfcpp=$(dpkg-query -W -f='${Version}' libutfcpp-dev 2>/dev/null);"
  line+="emcc=$(emcc --version | head -1);cflags=$cflags;simd=$simd;opencv_cflags=$opencv_cflags;"
  line+="opencv_catching=$opencv_catching;"
  line+="recipe=$recipe"
  echo "$line" | sha256sum | cut -c1-16
}

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/sorvik/web-deps"

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$cache_root/$(compute_key)/prefix"
  exit 0
fi

setup
# Debian's emscripten optimiser needs Debian's acorn module.
acorn="$(dpkg -L node-acorn | awk '/\/acorn\/package\.json$/ && !f {print; f = 1}')"
export NODE_PATH="$(dirname "$(dirname "$acorn")")"
# Node's own fetch would take emscripten's local .wasm file for an address and fail.
export NODE_OPTIONS="--no-experimental-fetch"
# CMake runs its checks' programs in Node; the toolchain's default Node flag is one this
# Node refuses, which turns every size check into nonsense.
emulator="$(command -v node);--no-experimental-fetch"

key="$(compute_key)"
top="$cache_root/$key"
prefix="$top/prefix"
if [ -f "$top/complete" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$top/src" "$top/build" "$top/stamps" "$prefix/lib/pkgconfig" "$prefix/include"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export CFLAGS="$cflags" CXXFLAGS="$cflags"

# Unpacks a source package into $top/src/<name> (without building anything of Debian's).
fetch() {
  local name="$1" dir="$top/src/$1"
  [ -d "$dir" ] && return 0
  local work="$top/src/.fetch-$name"
  rm -rf "$work"
  mkdir -p "$work"
  local ok=0
  for v in $(versions_of "$name"); do
    if (cd "$work" && apt-get source -q --only-source "$name=$v" >/dev/null 2>"$work.log"); then
      ok=1
      break
    fi
  done
  [ "$ok" = 1 ] || {
    cat "$work.log" >&2
    echo "cannot fetch the source package $name" >&2
    exit 1
  }
  local unpacked
  unpacked="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)"
  mv "$unpacked" "$dir"
  rm -rf "$work" "$work.log"
}

cmake_lib() {
  local name="$1" sub="$2"
  shift 2
  local b="$top/build/$name"
  rm -rf "$b"
  emcmake cmake -S "$top/src/$name/$sub" -B "$b" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" "$@" >"$b.log" 2>&1 || {
    tail -40 "$b.log" >&2
    exit 1
  }
  cmake --build "$b" -j"$jobs" >>"$b.log" 2>&1 || {
    grep -m20 -B2 -A8 'error' "$b.log" >&2 || tail -40 "$b.log" >&2
    exit 1
  }
  cmake --install "$b" >>"$b.log" 2>&1
}

configure_lib() {
  local name="$1"
  shift
  (cd "$top/src/$name" && { [ -x configure ] || autoreconf -fi; } &&
    emconfigure ./configure --prefix="$prefix" --disable-shared --enable-static "$@" &&
    emmake make -j"$jobs" && emmake make install) >"$top/build/$name.log" 2>&1 || {
    tail -40 "$top/build/$name.log" >&2
    exit 1
  }
}

build_zlib() {
  # Debian's zlib source lacks what its CMake build wants; its configure script works.
  local s="$top/src/zlib"
  (cd "$s" && emconfigure ./configure --static --prefix="$prefix" && emmake make -j"$jobs" libz.a &&
    emmake make install) >"$top/build/zlib.log" 2>&1 || {
    tail -40 "$top/build/zlib.log" >&2
    exit 1
  }
}
build_libpng1.6() {
  cmake_lib libpng1.6 . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF
}
# Its build takes a relative library folder as one below the current folder.
build_libjpeg-turbo() {
  cmake_lib libjpeg-turbo . -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_INSTALL_LIBDIR="$prefix/lib"
}
build_freetype() {
  cmake_lib freetype . -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_REQUIRE_ZLIB=ON
}
build_libogg() { cmake_lib libogg . -DINSTALL_DOCS=OFF; }
build_libvorbis() { cmake_lib libvorbis .; }
build_flac() {
  cmake_lib flac . -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
}
# Opus's release tarball lacks half of its CMake build.
build_opus() {
  configure_lib opus --disable-doc --disable-extra-programs --disable-stack-protector --disable-intrinsics \
    --disable-rtcd
}
build_libsndfile() {
  cmake_lib libsndfile . -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF -DENABLE_MPEG=OFF \
    -DBUILD_REGTEST=OFF -DINSTALL_MANPAGES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_PACKAGE_CONFIG=ON
}
build_libsamplerate() { cmake_lib libsamplerate . -DLIBSAMPLERATE_EXAMPLES=OFF; }
build_mbedtls() { cmake_lib mbedtls . -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF -DMBEDTLS_FATAL_WARNINGS=OFF; }
# The packed assets are AES-encrypted: libzip's AES comes from mbed TLS here.
build_libzip() {
  cmake_lib libzip . -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=ON -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  # Its pkg-config file names the CMake target instead of the library.
  sed -i 's/-lMbedTLS::MbedTLS/-lmbedcrypto/' "$prefix/lib/pkgconfig/libzip.pc"
}
build_libsodium() { configure_lib libsodium --disable-asm --without-pthreads --disable-ssp; }
build_libyaml() { configure_lib libyaml; }  # the tracker's calibration files
# Debian's assimp takes these two from their own packages instead of its copies.
build_minizip() { CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" configure_lib minizip; }
build_assimp() {
  # utfcpp is headers only: its Debian package's (its source package is not always on the
  # mirror), copied so that the prefix holds everything.
  mkdir -p "$prefix/include/utf8cpp"
  cp -r /usr/include/utf8cpp/. "$prefix/include/utf8cpp/"
  # Debian's patch links its system Draco always; glTF's Draco compression stays off here.
  sed -i '/^find_package(draco *CONFIG REQUIRED)/d; /^target_link_libraries(assimp ${DRACO_LIBRARIES})/d' \
    "$top/src/assimp/code/CMakeLists.txt" "$top/src/assimp/cmake-modules/assimp-plain-config.cmake.in"
  # The model decoder reads glTF and FBX only.
  CXXFLAGS="$cflags -I$prefix/include/utf8cpp" cmake_lib assimp . -DASSIMP_BUILD_TESTS=OFF -DASSIMP_BUILD_ASSIMP_TOOLS=OFF -DASSIMP_BUILD_SAMPLES=OFF \
    -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF -DASSIMP_BUILD_GLTF_IMPORTER=ON -DASSIMP_BUILD_FBX_IMPORTER=ON \
    -DASSIMP_BUILD_ALL_EXPORTERS_BY_DEFAULT=OFF -DASSIMP_NO_EXPORT=ON -DASSIMP_BUILD_ZLIB=OFF \
    -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_INSTALL_PDB=OFF -DASSIMP_BUILD_DRACO=OFF -DASSIMP_DOUBLE_PRECISION=OFF
}
build_opencv() {
  # run once OpenCV's own CMake files have made its targets
  local catching="$top/build/opencv-catching.cmake"
  mkdir -p "$top/build"
  for t in $opencv_catching; do
    echo "cmake_language(DEFER CALL target_compile_options $t PRIVATE -fexceptions)"
  done >"$catching"
  CFLAGS="$opencv_cflags $simd" CXXFLAGS="$opencv_cflags $simd" cmake_lib opencv . \
    -DCMAKE_PROJECT_OpenCV_INCLUDE="$catching" \
    -DBUILD_LIST=core,imgproc,imgcodecs,videoio,features2d,calib3d,video,flann -DCPU_BASELINE= -DCPU_DISPATCH= \
    -DCV_ENABLE_INTRINSICS=ON -DCV_TRACE=OFF -DENABLE_PIC=OFF -DBUILD_opencv_apps=OFF -DBUILD_TESTS=OFF \
    -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF \
    -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DBUILD_JPEG=OFF -DBUILD_TIFF=OFF -DBUILD_WEBP=OFF -DBUILD_OPENJPEG=OFF \
    -DWITH_PTHREADS_PF=OFF -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF \
    -DWITH_PROTOBUF=OFF -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_V4L=OFF -DWITH_GTK=OFF -DWITH_QT=OFF \
    -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF \
    -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=ON \
    -DWITH_IMGCODEC_PFM=OFF -DWITH_GDAL=OFF -DWITH_GDCM=OFF -DWITH_1394=OFF -DWITH_VTK=OFF -DWITH_ADE=OFF \
    -DWITH_QUIRC=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF -DWITH_CUDA=OFF \
    -DWITH_WEBNN=OFF -DWITH_CAROTENE=OFF -DWITH_FLATBUFFERS=OFF -DOPENCV_GENERATE_PKGCONFIG=OFF \
    -DCMAKE_INSTALL_LIBDIR=lib -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
    -DOPENCV_3P_LIB_INSTALL_PATH=lib
}

for s in "${sources[@]}"; do
  [ -f "$top/stamps/$s" ] && continue
  start="$(date +%s)"
  fetch "$s"
  echo "building $s for WebAssembly (-j$jobs)" >&2
  "build_$s"
  seconds=$(($(date +%s) - start))
  echo "$s $(versions_of "$s" | head -1) ${seconds}s -j$jobs" >>"$top/timings.txt"
  touch "$top/stamps/$s"
done
touch "$top/complete"
echo "$prefix"
