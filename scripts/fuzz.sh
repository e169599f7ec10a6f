#!/usr/bin/env bash
# Fuzzing campaign: builds every libFuzzer target with clang (ASan + UBSan)
# in build/fuzz, gives each a seed corpus (fuzz/seeds.py: fixtures, oracle
# libraries' files, our own encoders' output), runs the targets side by side
# on the available cores for SECONDS each, and keeps the grown corpora in
# .fuzz/ for the next run.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      default 60 s, every target
#   FUZZ_FORKS=N scripts/fuzz.sh ...            N processes per target (libFuzzer
#                                               fork mode), default 1
#
# Prints one line per target: executions, coverage, and the reproducer of
# any crash (.fuzz/crashes/TARGET/...). Exit status 1 when a target found
# something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (Debian package clang)" >&2
  exit 2
fi
if [ ! -d build/release ]; then scripts/setup.sh >/dev/null; fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"${OMBREL_JOBS:-$(nproc)}" >/dev/null

mapfile -t all < <(find build/fuzz/fuzz -type f -executable -printf '%f\n' | sort)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${all[@]}"); fi

fixtures=${OMBREL_FIXTURES:-$PWD/tests/fixtures}
tool=build/fuzz/tools/ombrel
mkdir -p .fuzz/corpus .fuzz/crashes .fuzz/logs

for target in "${targets[@]}"; do
  binary=$(find build/fuzz/fuzz -type f -executable -name "$target" | head -1)
  if [ -z "$binary" ]; then
    echo "fuzz: no target named $target (have: ${all[*]})" >&2
    exit 2
  fi
  seeds=.fuzz/seeds/$target
  if [ ! -d "$seeds" ]; then
    /usr/bin/python3 fuzz/seeds.py "$target" "$seeds" "$tool" "$fixtures" >/dev/null 2>&1 ||
      echo "fuzz: some seeds for $target could not be made" >&2
  fi
  mkdir -p ".fuzz/corpus/$target" ".fuzz/crashes/$target"
done

# One job per core at the most; each target runs for the whole time.
cores=$(nproc)
forks=${FUZZ_FORKS:-1}
fork_option=()
if [ "$forks" -gt 1 ]; then fork_option=(-fork="$forks" -ignore_crashes=0); fi
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $forks process(es) each, $cores cores"
running=0
for target in "${targets[@]}"; do
  binary=$(find build/fuzz/fuzz -type f -executable -name "$target" | head -1)
  (
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$binary" "${fork_option[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
      -print_final_stats=1 \
      -artifact_prefix=".fuzz/crashes/$target/" ".fuzz/corpus/$target" ".fuzz/seeds/$target" \
      >".fuzz/logs/$target.log" 2>&1 || true
  ) &
  running=$((running + forks))
  if [ "$running" -ge "$cores" ]; then
    wait -n
    running=$((running - forks))
  fi
done
wait

status=0
printf '%-24s %14s %8s  %s\n' target executions coverage crashes
for target in "${targets[@]}"; do
  log=.fuzz/logs/$target.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  # Fork mode reports its totals as "#RUNS: cov: N ...".
  if [ "$forks" -gt 1 ]; then
    runs=$(grep -o '^#[0-9]*: cov' "$log" | tail -1 | grep -o '[0-9][0-9]*' || true)
  fi
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9][0-9]*' || true)
  crashes=$(find ".fuzz/crashes/$target" -type f | sort | tr '\n' ' ' || true)
  printf '%-24s %14s %8s  %s\n' "$target" "${runs:-?}" "${cov:-?}" "${crashes:-none}"
  if [ -n "$crashes" ]; then status=1; fi
done
exit $status
