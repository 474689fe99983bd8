#!/usr/bin/env bash
# Configures and builds one flavour: "test" (sanitizers on) or "release".
# QEL_WERROR=ON in the environment (CI) makes every warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-test}
werror=-DQEL_WERROR=${QEL_WERROR:-OFF}
case "$flavour" in
  test) cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON "$werror" \
          -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" >/dev/null ;;
  release) cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=OFF -DQEL_BENCH=ON "$werror" \
             >/dev/null ;;
  *) echo "usage: build.sh test|release" >&2; exit 2 ;;
esac
cmake --build "build/$flavour"
