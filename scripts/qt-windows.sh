#!/usr/bin/env bash
# Builds Qt 6.4.2 (Core, Gui, Widgets, Network, the windows platform plugin) for 64-bit Windows
# from Debian's own qt6-base source package, once per machine, into a cache folder outside the
# source tree keyed by the Qt version and the configure line. Prints the prefix on stdout.
# Needs the packages of setup.sh (mingw-w64, qt6-base-dev-tools). Arguments go to the build.
set -euo pipefail
cd "$(dirname "$0")/.."
src_root=$PWD
version=6.4.2
options=(-DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_opengl=ON -DINPUT_opengl=desktop
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF)
key=$( (echo "$version"; printf '%s\n' "${options[@]}"; cat cmake/mingw-w64.cmake) | sha256sum | cut -c1-12)
cache=${QRS_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnoluxe-build}
prefix=$cache/qt-$version-mingw64-$key
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi
# One build per machine: a second caller waits for the first one's result.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

work=$cache/qt-$version-work-$key
rm -rf "$work" && mkdir -p "$work"
cd "$work"
# The deb-src entry beside the machine's own: same archive, suite and keyring.
if ! apt-get source --download-only qt6-base >/dev/null 2>&1; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    | $sudo tee /etc/apt/sources.list.d/varnoluxe-src.sources >/dev/null
  $sudo apt-get update >&2
  apt-get source --download-only qt6-base >&2
fi
tar xf qt6-base_$version*.orig.tar.xz
srcdir=$(find . -maxdepth 1 -type d -name 'qtbase-everywhere-src-*' | head -1)
cmake -S "$srcdir" -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src_root/cmake/mingw-w64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${options[@]}" >&2
cmake --build build "$@" >&2
cmake --install build >&2
touch "$prefix/.complete"
cd / && rm -rf "$work"
echo "$prefix"
