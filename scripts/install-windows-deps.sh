#!/usr/bin/env bash
# Installs what the 32-bit Windows build and its tests need, when missing: the MinGW-w64 cross
# compiler (posix threads), Wine with its 32-bit part, GoogleTest's sources, and cpp-httplib's
# single header from Debian's source package (below).
set -euo pipefail

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
packages=(g++-mingw-w64-i686-posix wine wine32:i386 googletest nlohmann-json3-dev cmake make patch xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
httplib_dir=$(cd "$(dirname "$0")/.." && pwd)/build/windows-deps/cpp-httplib

# cpp-httplib: Debian's package is built as a library for Linux, with a header that holds only
# the declarations. The cross build compiles the whole single header instead, taken from the
# Debian source package of the same release (its patches applied), through a list of source
# packages of its own so that the machine's apt configuration is left as it is.
fetch_httplib() {
  [ -f "$httplib_dir/httplib.h" ] && return 0
  local work
  work=$(mktemp -d)
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$work/debian-src.sources"
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/debian-src.list"
  fi
  local apt=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
             -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  echo "fetching cpp-httplib's source package for the Windows build"
  apt-get -qq "${apt[@]}" update
  (cd "$work/src" && apt-get -qq "${apt[@]}" --download-only source cpp-httplib >/dev/null)
  mkdir -p "$work/tree"
  tar -xJf "$work"/src/cpp-httplib_*.orig.tar.xz -C "$work/tree" --strip-components=1
  tar -xJf "$work"/src/cpp-httplib_*.debian.tar.xz -C "$work/tree"
  if [ -f "$work/tree/debian/patches/series" ]; then
    grep -v '^#' "$work/tree/debian/patches/series" | while read -r p; do
      [ -n "$p" ] && patch -s -d "$work/tree" -p1 <"$work/tree/debian/patches/$p"
    done
  fi
  mkdir -p "$httplib_dir"
  cp "$work/tree/httplib.h" "$work/tree/LICENSE" "$httplib_dir/"
  rm -rf "$work"
}

if [ $need_i386 -eq 0 ] && [ ${#missing[@]} -eq 0 ]; then
  fetch_httplib
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then sudo=(); elif command -v sudo >/dev/null; then sudo=(sudo); else
  echo "missing (${missing[*]}) and no root to install them: install them, then retry" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && "${sudo[@]}" dpkg --add-architecture i386
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_httplib
