#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a set time.
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
# New interesting inputs collect in BUILD_DIR/corpus/<target>; inputs that
# crash, leak or fail a target's checks of what the readers give are written
# to BUILD_DIR/findings/ and must be added to fuzz/corpus/<target>/ once
# fixed, so every later test run replays them.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
shift 2 || true
targets=${*:-"fuzz_amat fuzz_dsin fuzz_atraj fuzz_atrajeval fuzz_tbl fuzz_matfile"}

if ! command -v clang++ >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-dev >/dev/null ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang
  else
    echo "The fuzz targets need clang: sudo apt-get install clang"
    exit 1
  fi
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_SANITIZE=ON -DVANTREL_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target $targets

mkdir -p "$build/findings"
status=0
for t in $targets; do
  mkdir -p "$build/corpus/$t"
  echo "== $t: ${seconds} s"
  "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -timeout=10 -artifact_prefix="$build/findings/$t-" \
    "$build/corpus/$t" "fuzz/corpus/$t" fuzz/regressions 2>"$build/$t.log" || status=1
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: " "$build/$t.log" | tail -n 3
done
ls "$build/findings"
exit $status
