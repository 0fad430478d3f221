#!/usr/bin/env bash
# The binary page on two 1 GB files that differ only near their end, against cmp on the same
# files: hex_page_bench prints the time to the first painted rows, the time F7 takes from the
# start to that difference and the page's peak memory. Both runs find the files in the page cache
# (cmp runs first, twice).
#   bench/hex_page_bench.sh [BUILD_DIR]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/a.bin"
cp "$work/a.bin" "$work/b.bin"
printf 'Z' | dd of="$work/b.bin" bs=1 seek=$((1024 * 1024 * 1024 - 4096)) conv=notrunc status=none
cmp "$work/a.bin" "$work/b.bin" > /dev/null || true
start=$(date +%s%N)
cmp "$work/a.bin" "$work/b.bin" || true
echo "cmp_ms $(( ($(date +%s%N) - start) / 1000000 ))"
"$build/bench/hex_page_bench" "$work/a.bin" "$work/b.bin"
