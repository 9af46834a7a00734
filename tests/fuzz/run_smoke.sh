#!/usr/bin/env bash
# A short run of every fuzz target from its seed corpus.
#   tests/fuzz/run_smoke.sh BUILD_DIR [SECONDS_PER_TARGET]
# New inputs go to a scratch directory, never into the seeds; a target that
# fails leaves its input in BUILD_DIR/fuzz-artifacts and fails the script.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-8}
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz-artifacts"
status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$seeds/${name#fuzz_}"
  mkdir -p "$scratch/$name"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=12000 -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
      "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1; then
    tail -40 "$scratch/$name.log"
    echo "fuzz: $name FAILED (input in $build/fuzz-artifacts)"
    status=1
  else
    grep -E "stat::number_of_executed_units" "$scratch/$name.log" || true
  fi
done
exit $status
