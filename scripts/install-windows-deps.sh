#!/usr/bin/env bash
# Installs what the 32-bit Windows build and its tests need, when missing: the MinGW-w64 cross
# compiler (posix threads), Wine with its 32-bit part, and GoogleTest's sources.
set -euo pipefail

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
packages=(g++-mingw-w64-i686-posix wine wine32:i386 googletest nlohmann-json3-dev cmake make)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ $need_i386 -eq 0 ] && [ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); elif command -v sudo >/dev/null; then sudo=(sudo); else
  echo "missing (${missing[*]}) and no root to install them: install them, then retry" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && "${sudo[@]}" dpkg --add-architecture i386
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
