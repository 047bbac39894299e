#!/usr/bin/env bash
# Installs the Debian 12 packages Gleanfold needs to build, run, test and
# package (dpkg-shlibdeps and file for the .deb's library dependencies, the
# validators of the .desktop entry and the AppStream file), skipping those
# already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins
  qt6-webengine-dev libqt6webenginecore6-bin libgl-dev
  libcurl4-openssl-dev ca-certificates
  libturbojpeg0-dev libjpeg62-turbo-dev libdeflate-dev libwebp-dev libheif-dev
  fonts-noto-cjk fonts-dejavu-core
  xvfb xauth
  dpkg-dev file desktop-file-utils appstream
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(wget curl imagemagick libjpeg-turbo-progs findutils aria2 libheif-examples time)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
