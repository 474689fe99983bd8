#!/usr/bin/env bash
# Sets up the machine, builds the suite and runs its main job. Until the FTP
# folder server exists this runs the test suite's smoke test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh test
echo "demo: the FTP folder server is not built yet; running the smoke test instead"
cd build/test
ctest --output-on-failure -R Smoke
