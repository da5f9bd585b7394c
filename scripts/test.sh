#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the suite
# under AddressSanitizer+UBSan and ThreadSanitizer, the fuzzers for a short
# while, then the plain build, whose summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${PAIRSWEEP_FUZZ_SECONDS:-20}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

run_suite() {
  # ThreadSanitizer's runtime cannot map its shadow memory under full address
  # space randomisation on newer kernels; setarch -R turns it off for the run.
  setarch "$(uname -m)" -R ctest --test-dir "build/$1" --output-on-failure -j "$jobs" --timeout 300
}

for preset in asan tsan; do
  echo "== test suite under $preset"
  build "$preset"
  run_suite "$preset"
done

echo "== page tests"
npm --prefix ui test

echo "== fuzzing, ${fuzz_seconds}s per target"
build fuzz
for target in graph_readers command_arguments token_response sign_in_link; do
  scratch=$(mktemp -d)
  "build/fuzz/fuzz/${target}_fuzz" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$scratch" "fuzz/corpus/$target" 2>&1 | tail -n 2
  rm -rf "$scratch"
done

echo "== test suite"
build release
run_suite release
