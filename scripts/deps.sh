#!/usr/bin/env bash
# Checks the build dependencies (g++, cmake, LAPACK; GoogleTest with --tests, clang-format with
# --format, clang with libFuzzer and the sanitizer runtimes with --fuzz) and installs the missing ones with apt-get on Debian when it may; otherwise says
# exactly what is missing.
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
    --fuzz)
      command -v clang++ >/dev/null 2>&1 || missing+=(clang)
      # Debian ships libFuzzer and the sanitizer runtimes of clang 14 apart from the compiler.
      have_any /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
               /usr/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
               /usr/lib/clang/*/lib/x86_64-*/libclang_rt.fuzzer.a \
        || missing+=(libclang-rt-14-dev)
      ;;
    *)
      echo "deps.sh: unknown option $arg" >&2
      exit 2
      ;;
  esac
done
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
