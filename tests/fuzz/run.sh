#!/usr/bin/env bash
# Builds the fuzz targets with clang (build/fuzz) and fuzzes each for the given number of seconds
# (default 60), starting from the seed corpus. Exits non-zero when a target finds a fault; the
# input that shows it is left in build/fuzz/findings/<target>/ (run the target on that file to
# see the report again).
#   tests/fuzz/run.sh [SECONDS] [TARGET...]     TARGET: parser, command_line, layout, copybook, utf8 (default: all)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(parser command_line layout copybook utf8)
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOLVO_FUZZ=ON >/dev/null
cmake --build "$build" -j 8 --target "${targets[@]/#/kolvo_fuzz_}"

status=0
for target in "${targets[@]}"; do
  program="$(find "$build" -type f -name "kolvo_fuzz_$target" -perm -u+x | head -n 1)"
  # A working corpus of its own, so that the seeds in the repository stay as they are.
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp -n "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  echo "fuzzing $target for $seconds s"
  if ! "$program" -max_total_time="$seconds" -max_len=8192 -timeout=60 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
      >"$build/fuzz-$target.log" 2>&1; then
    echo "FAILED: $target found a fault; see $build/fuzz-$target.log and $findings/" >&2
    tail -n 40 "$build/fuzz-$target.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$target.log" || true
  fi
done
exit $status
