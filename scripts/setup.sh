#!/usr/bin/env bash
# Brings a Debian 12 machine everything the build and the tests need: the mingw-w64 i686 cross
# compiler, Wine (32- and 64-bit), Xvfb, CMake, Ninja, GoogleTest's sources and the fonts and tools
# the dialog tests use, and openssl and osslsigncode (the signed hand-off's tests sign a program; the
# release build signs the program when given a certificate). Idempotent; returns at once when
# everything is already there.
set -euo pipefail

packages=(
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 wine64
  xvfb xauth x11-utils imagemagick
  cmake ninja-build googletest
  fonts-noto-cjk fonts-thai-tlwg fonts-dejavu-core
  python3 openssl osslsigncode
)

missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}
  arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  query=$name${arch:+:$arch}
  status=$(dpkg-query -W -f='${Status}' "$query" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
$sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
