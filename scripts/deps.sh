#!/usr/bin/env bash
# Checks the build dependencies (g++, cmake, LAPACK, libdeflate; GoogleTest with --tests, clang-format with
# --format) and installs the missing ones with apt-get on Debian when it may; otherwise says
# exactly what is missing. OpenBLAS is wanted too (the basis's decomposition is several times
# faster with it) but not required: when it cannot be installed the build links the reference
# LAPACK.
set -euo pipefail

missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || missing+=(make)
# True when any of the given paths (patterns allowed) exists.
have_any() {
  local p
  for p in "$@"; do
    [ -e "$p" ] && return 0
  done
  return 1
}
have_any /usr/lib/*/liblapack.so /usr/lib/liblapack.so /usr/lib64/liblapack.so \
  || missing+=(liblapack-dev)
# Gzip-compressed structure files are read through libdeflate.
have_any /usr/include/libdeflate.h /usr/local/include/libdeflate.h || missing+=(libdeflate-dev)
# Wanted, not required: a failure to install these is reported and the build goes on without.
optional=()
have_any /usr/lib/*/libopenblas.so /usr/lib/libopenblas.so /usr/lib64/libopenblas.so \
  || optional+=(libopenblas-dev)
for arg in "$@"; do
  case "$arg" in
    --tests)
      have_any /usr/lib/*/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake \
               /usr/lib64/cmake/GTest/GTestConfig.cmake \
        || missing+=(libgtest-dev)
      ;;
    --format)
      command -v clang-format >/dev/null 2>&1 || missing+=(clang-format)
      ;;
    *)
      echo "deps.sh: unknown option $arg" >&2
      exit 2
      ;;
  esac
done
[ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && exit 0

# Root, or sudo without a password, may install; otherwise SUDO stays unset.
can_install() {
  command -v apt-get >/dev/null 2>&1 || return 1
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo"
  else
    return 1
  fi
}

if [ ${#optional[@]} -gt 0 ]; then
  echo "Not installed (wanted for speed): ${optional[*]}" >&2
  if can_install; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 || true
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${optional[@]}" >&2 \
      || echo "Could not install ${optional[*]}: the build uses the reference LAPACK" >&2
  else
    echo "Not installing ${optional[*]} (needs root): the build uses the reference LAPACK" >&2
  fi
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Missing build dependencies: ${missing[*]}" >&2
if command -v apt-get >/dev/null 2>&1; then
  if ! can_install; then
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
