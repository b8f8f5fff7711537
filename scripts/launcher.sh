#!/usr/bin/env bash
# Prints the CMake options that put ccache in front of the compilers where it is installed (CI
# machines keep its cache between runs), and nothing elsewhere: scripts pass $(scripts/launcher.sh)
# to their configure. CCACHE_DISABLE=1 still turns it off for one run.
if command -v ccache >/dev/null 2>&1; then
  echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
