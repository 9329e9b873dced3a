#!/usr/bin/env bash
# Checks the build dependencies (g++, cmake, LAPACK, GoogleTest) and installs the missing ones
# with apt-get on Debian when it may; otherwise says exactly what is missing.
set -euo pipefail

missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || missing+=(make)
have_lib() { ls /usr/lib/*/"$1" /usr/lib/"$1" /usr/lib64/"$1" >/dev/null 2>&1; }
have_lib liblapack.so || missing+=(liblapack-dev)
if [ "${1:-}" = "--tests" ]; then
  ls /usr/lib/*/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake \
     /usr/share/cmake*/Modules/FindGTest.cmake >/dev/null 2>&1 && have_lib libgtest.a \
    || missing+=(libgtest-dev)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Missing build dependencies: ${missing[*]}" >&2
if command -v apt-get >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo"
  else
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 || true
  if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2; then
    echo "Could not install: ${missing[*]}" >&2
    exit 1
  fi
else
  echo "This is not a Debian system; install the packages that provide: ${missing[*]}" >&2
  exit 1
fi
