#!/usr/bin/env bash
# Installs what the project needs to build, run and test, from Debian's packages.
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang-format-14
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libglm-dev
  libassimp-dev libpng-dev libjpeg62-turbo-dev libsndfile1-dev libsamplerate0-dev
  libsodium-dev libzip-dev zlib1g-dev p7zip-full libopencv-dev libglib2.0-dev
  libsdl2-dev libfreetype-dev libgl-dev libwebkit2gtk-4.1-dev libxtst-dev fonts-dejavu-core xvfb xauth libgl1-mesa-dri
  libx11-dev xfonts-base
  python3-numpy python3-scipy python3-pil python3-cryptography espeak-ng vorbis-tools fonts-comic-neue
  libebur128-dev libboost-dev
  libcurl4-openssl-dev libssl-dev
  libyaml-dev
  dpkg-dev lintian appstream
  chromium python3-websocket emscripten node-acorn
)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
