#!/usr/bin/env bash
# Checks the build dependencies (g++, cmake, LAPACK, libzip, libdeflate, zlib; with --tests
# GoogleTest, NumPy, Chromium, GNU parallel, and pybind11 and Python's headers for the Python
# module; with --format clang-format 14; with --fuzz clang
# with libFuzzer and the sanitizer runtimes) and installs the missing ones with apt-get on
# Debian when it may; otherwise says exactly what is missing and fails. With --check nothing
# is installed: a missing dependency is named and fails, a missing optional one is named.
# The mmCIF reader needs gemmi's headers and PEGTL's; its tests, with --tests, the gemmi command.
# Wanted but optional, installed when possible and never a failure: OpenBLAS (the basis's
# decomposition is several times faster with it; without it the build links the reference
# LAPACK), and with --slurm Slurm and munge (for the tests of the Slurm recipe, skipped
# without them).
set -euo pipefail

missing=()
optional=()
check_only=no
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
have_any /usr/include/zip.h /usr/local/include/zip.h || missing+=(libzip-dev)
# Gzip-compressed structure files are read through libdeflate.
have_any /usr/include/libdeflate.h /usr/local/include/libdeflate.h || missing+=(libdeflate-dev)
# Gzipped silent files are read in pieces through zlib's streaming inflate.
have_any /usr/include/zlib.h /usr/local/include/zlib.h || missing+=(zlib1g-dev)
# mmCIF files are parsed by gemmi's header-only CIF parser, over PEGTL's headers.
have_any /usr/include/gemmi/cif.hpp /usr/local/include/gemmi/cif.hpp || missing+=(gemmi-dev)
have_any /usr/include/tao/pegtl.hpp /usr/local/include/tao/pegtl.hpp || missing+=(tao-pegtl-dev)
have_any /usr/lib/*/libopenblas.so /usr/lib/libopenblas.so /usr/lib64/libopenblas.so \
  || optional+=(libopenblas-dev)
for arg in "$@"; do
  case "$arg" in
    --check)
      check_only=yes
      ;;
    --tests)
      have_any /usr/lib/*/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake \
               /usr/lib64/cmake/GTest/GTestConfig.cmake \
        || missing+=(libgtest-dev)
      # The tests of the figure and the NumPy basis, and of shards run by GNU parallel.
      have_any /usr/lib/python3/dist-packages/numpy || missing+=(python3-numpy)
      command -v chromium >/dev/null 2>&1 || missing+=(chromium)
      command -v parallel >/dev/null 2>&1 || missing+=(parallel)
      # gemmi's converter writes the mmCIF forms of PDB files for the mmCIF reader's tests.
      command -v gemmi >/dev/null 2>&1 || missing+=(gemmi)
      # The Python module (built when both are found) and its test against the program.
      have_any /usr/include/pybind11/pybind11.h || missing+=(pybind11-dev)
      have_any /usr/include/python3*/Python.h || missing+=(python3-dev)
      ;;
    --slurm)
      { command -v slurmctld && command -v slurmd && command -v sbatch; } >/dev/null 2>&1 \
        || optional+=(slurm-wlm)
      command -v munged >/dev/null 2>&1 || optional+=(munge)
      ;;
    --format)
      # The format check wants the clang-format of Debian 12, major version 14.
      command -v clang-format-14 >/dev/null 2>&1 || missing+=(clang-format-14)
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
[ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && exit 0

# Installs the given packages with apt-get, as root or through password-less sudo; says what
# to do instead and fails when it cannot.
install_packages() {
  if command -v apt-get >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
      SUDO=""
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      SUDO="sudo"
    else
      echo "Install them as root: apt-get install $*" >&2
      return 1
    fi
    echo "Installing: $*" >&2
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 || true
    if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >&2; then
      echo "Could not install: $*" >&2
      return 1
    fi
  else
    echo "This is not a Debian system; install the packages that provide: $*" >&2
    return 1
  fi
}

if [ "$check_only" = yes ]; then
  if [ ${#optional[@]} -ne 0 ]; then
    echo "Missing optional dependencies: ${optional[*]} (going on without them)" >&2
  fi
  if [ ${#missing[@]} -ne 0 ]; then
    echo "Missing build dependencies: ${missing[*]}" >&2
    echo "Install them with scripts/deps.sh, or run scripts/test.sh --install-deps" >&2
    exit 1
  fi
  exit 0
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "Missing build dependencies: ${missing[*]}" >&2
  install_packages "${missing[@]}" || exit 1
fi
if [ ${#optional[@]} -ne 0 ]; then
  echo "Missing optional dependencies: ${optional[*]}" >&2
  install_packages "${optional[@]}" \
    || echo "Going on without them: without OpenBLAS the build links the reference LAPACK," \
            "without Slurm its tests are skipped" >&2
fi
exit 0
