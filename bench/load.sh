#!/usr/bin/env bash
# Load test: converts a generated input of 5 GB (by default) and checks that the run holds its
# memory constant and writes the whole output: exit status 0, the final report's "File Size"
# equal to the output file's size, and a peak resident set no larger than for an input of a tenth
# of the size (plus a little slack). Not part of every CI run: it needs about three times the
# input's size free on the disk and some minutes.
#   bench/load.sh [GIGABYTES] [PROGRAM]
# PROGRAM defaults to build/release/kolvo, which is built when missing. The inputs live in a
# temporary directory under ${TMPDIR:-/tmp} that is removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
gigabytes="${1:-5}"
program="$(realpath -m "${2:-$root/build/release/kolvo}")"

base="${TMPDIR:-/tmp}"
need_kb=$((gigabytes * 3 * 1024 * 1024))
free_kb="$(df -Pk "$base" | awk 'NR == 2 { print $4 }')"
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "SKIPPED: the load test needs $((need_kb / 1024 / 1024)) GB free in $base," \
       "there are $((free_kb / 1024 / 1024)) GB"
  exit 0
fi
if [ ! -x "$program" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target kolvo >/dev/null
fi

work="$(mktemp -d "$base/kolvo-load.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Writes SIZE bytes of records: quoted fields with delimiters inside, doubled quotes, empty
# fields and fields of varying length, the same 1 MiB block over and over. The widths stay close
# to the typical lengths, so that the output is not much larger than the input.
generate() {
  python3 - "$1" "$2" <<'EOF'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
lines = []
while sum(map(len, lines)) < 1 << 20:
    n = rng.randint(0, 99999)
    lines.append(b'%d,"name %d, with ""a"" comma",%s,,%s\r\n' % (
        n, n % 977, b"x" * rng.randint(20, 40), b"tail" if n % 3 else b""))
block = b"".join(lines)
with open(path, "wb") as f:
    written = 0
    while written + len(block) <= size:
        f.write(block)
        written += len(block)
EOF
}

# Runs the conversion; prints "<peak RSS kB> <exit status> <seconds> <reported size> <file size>".
convert() {
  local input="$1" output="$2"
  local start end
  start="$(date +%s.%N)"
  # Relative names: an argument that starts with '/' is an option to the program.
  (cd "$work" && /usr/bin/time -f '%M %x' -o rss.full "$program" "$input" "$output" -k -w -s'|' \
    >console) || true
  tail -n 1 "$work/rss.full" >"$work/rss"
  end="$(date +%s.%N)"
  local reported
  reported="$(sed -n 's/^File Size *: \([0-9,]*\) bytes$/\1/p' "$work/console" | tr -d ,)"
  echo "$(cat "$work/rss") $(awk "BEGIN { print $end - $start }") ${reported:-none} $(stat -c %s "$work/$output")"
}

small=$((gigabytes * 1024 * 1024 * 1024 / 10))
large=$((gigabytes * 1024 * 1024 * 1024))
status=0
echo "generating $((small >> 20)) MiB and $((large >> 20)) MiB inputs in $work"
generate "$work/small.csv" "$small"
read -r small_rss small_exit small_time small_reported small_size < <(convert small.csv small.dat)
rm -f "$work/small.csv" "$work/small.dat"
generate "$work/large.csv" "$large"
input_size="$(stat -c %s "$work/large.csv")"
read -r rss exit_status seconds reported size < <(convert large.csv large.dat)
grep -q '^Records Created' "$work/console" || { echo "FAIL: no final report"; status=1; }

echo "input            : $input_size bytes"
echo "output           : $size bytes (reported: $reported)"
echo "time             : $seconds s"
echo "peak RSS         : $rss kB (input of a tenth of the size: $small_rss kB)"
if [ "$exit_status" != 0 ] || [ "$small_exit" != 0 ]; then
  echo "FAIL: exit status $exit_status (small input: $small_exit)"
  status=1
fi
if [ "$reported" != "$size" ]; then
  echo "FAIL: the final report's size is not the output's size"
  status=1
fi
if [ "$small_reported" != "$small_size" ]; then
  echo "FAIL: the final report's size is not the output's size (small input)"
  status=1
fi
# Constant memory: ten times the input may not cost more than 1 MiB more resident memory.
if [ "$rss" -gt $((small_rss + 1024)) ]; then
  echo "FAIL: the peak RSS grew with the input"
  status=1
fi
[ "$status" -eq 0 ] && echo "load test passed"
exit "$status"
