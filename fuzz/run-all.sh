#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, each seeded with a copy of
# its corpus (fuzz/corpus/<Name>/) and with its dictionary (fuzz/dict/<Name>.dict)
# where there is one, and prints per target what libFuzzer reports: runs,
# coverage (cov: edges, ft: features), corpus size and the longest input.
# Fails when a target crashes, breaks an invariant, hangs or leaks; the input
# that did it is kept in the work folder (crash-*, timeout-*, leak-*).
#
# Usage: fuzz/run-all.sh BUILD-FOLDER SECONDS-PER-TARGET [WORK-FOLDER] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:?seconds per target}
work=${3:-$build/fuzz-work}
shift $(($# < 3 ? $# : 3))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

mkdir -p "$work"
failed=()
printf '%-16s %10s %6s %7s %7s %8s  %s\n' target runs cov ft corpus max-len result
for name in "${targets[@]}"; do
  fuzzer=$build/fuzz/fuzz_$name
  if [ ! -x "$fuzzer" ]; then
    printf '%-16s missing: %s was not built\n' "$name" "$fuzzer"
    failed+=("$name")
    continue
  fi
  corpus=$work/$name/corpus
  mkdir -p "$corpus" "$work/$name/artifacts"
  cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  # -max_len: inputs may grow past the largest seed (libFuzzer caps them there otherwise).
  options=(-max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$work/$name/artifacts/")
  [ -f "fuzz/dict/$name.dict" ] && options+=(-dict="fuzz/dict/$name.dict")
  log=$work/$name/log.txt
  "$fuzzer" "${options[@]}" "$corpus" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  # The last status line: "#N ... cov: C ft: F corp: K/Sb ..."
  line=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  files=$(find "$corpus" -type f | wc -l)
  longest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
  result=ok
  if [ $status -ne 0 ]; then
    result="FAILED (exit $status): $(ls "$work/$name/artifacts" | head -n 3 | tr '\n' ' ')see $log"
    failed+=("$name")
  fi
  printf '%-16s %10s %6s %7s %7s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$files" "${longest:-0}" "$result"
  if [ $status -ne 0 ]; then
    grep -E 'ERROR|invariant|SUMMARY|^    #[0-9]' "$log" | head -n 20
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets failed: ${failed[*]}"
  exit 1
fi
