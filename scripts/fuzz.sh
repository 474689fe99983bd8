#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, ASan and UBSan) in
# build/fuzz and runs each for a while on its seed corpus plus what earlier
# runs found; reports every crash, leak or hang with the input that caused it.
#   bash scripts/fuzz.sh [seconds per harness] [parallel harnesses] [harness...]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
parallel=${2:-2}
shift $(( $# >= 2 ? 2 : $# ))
bash scripts/setup.sh fuzz || exit 1
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  mapfile -t harnesses < <(sed -n 's/^qel_fuzz(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
# Warnings are errors here as in CI: clang warns of things gcc lets pass.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_TESTS=OFF -DQEL_FUZZ=ON \
  -DQEL_WERROR=ON -DQEL_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" >/dev/null || exit 1
cmake --build build/fuzz --target "${harnesses[@]/#/fuzz_}" || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
out=build/fuzz/runs
mkdir -p "$out"
run() {
  local h=$1 work=$out/$1
  mkdir -p "$work/corpus" "$work/crashes"
  build/fuzz/fuzz/fuzz_"$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "fuzz/corpus/$h" >"$work/log" 2>&1
  local rc=$? execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "$h: ok, ${execs:-?} runs"
  else
    echo "$h: FAILED (exit $rc) after ${execs:-?} runs; inputs in $work/crashes:"
    ls "$work/crashes"
    grep -m3 -E "ERROR|runtime error|SUMMARY" "$work/log"
  fi
  return $rc
}
export -f run
export seconds out
printf '%s\n' "${harnesses[@]}" | xargs -P "$parallel" -I{} bash -c 'run {}'
status=$?
[ $status -eq 0 ] && echo "fuzz: no crash" || echo "fuzz: crashes found (see above)"
exit $status
