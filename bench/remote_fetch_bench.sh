#!/usr/bin/env bash
# Times a 50 MiB HTTPS fetch over loopback: the program's HTTP client (bench/remote_fetch_bench)
# against curl, both from the same nginx (scripts/test_servers/nginx.sh, test-CA certificate).
# Prints the median wall time of each over several runs and their ratio (pelidorn / curl).
#   bench/remote_fetch_bench.sh [runs]     (default 9)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIDORN_BUILD_DIR:-$root/build}"
bench="$build/bench/remote_fetch_bench"
runs="${1:-9}"
[ -x "$bench" ] || { echo "build it first (scripts/build.sh --target remote_fetch_bench)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_bench.XXXXXX")"
mkdir -p "$work/www"
head -c 52428800 /dev/urandom > "$work/www/big.bin"
bash "$root/scripts/test_servers/nginx.sh" "$work/nginx" "$work/www" > "$work/ports" 2>"$work/nginx.err" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 600); do [ -s "$work/ports" ] && break; sleep 0.1; done
port="$(awk '{print $2}' "$work/ports")"
url="https://127.0.0.1:$port/big.bin"
ca="$work/nginx/certs/ca.pem"
for _ in $(seq 100); do curl -s --cacert "$ca" -o /dev/null "$url" && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
curl_times=()
for _ in $(seq "$runs"); do
  # curl keeps the body too (in a file), as the fetch keeps it in memory.
  t=$(curl -s --cacert "$ca" -o "$work/curl.bin" -w '%{time_total}' "$url")
  rm -f "$work/curl.bin"
  curl_times+=("$(awk -v t="$t" 'BEGIN {printf "%.1f", t * 1000}')")
done
curl_ms="$(printf '%s\n' "${curl_times[@]}" | median)"
csv="$(PELIDORN_BENCH_URL="$url" PELIDORN_BENCH_CA="$ca" "$bench" --benchmark_repetitions="$runs" \
  --benchmark_min_time=1x --benchmark_format=csv 2>/dev/null)"
ours_ms="$(awk -F, '/_median"/ {printf "%.1f", $3}' <<<"$csv")"
# Each curl run is a fresh process; the program's first fetch is the one a console comparison makes.
first_ms="$(awk -F, '/^"BM_HttpsFetch\/real_time",/ {printf "%.1f", $3; exit}' <<<"$csv")"
echo "50 MiB HTTPS fetch over loopback, median of $runs runs (load average $(cut -d' ' -f1 /proc/loadavg))"
echo "  curl:     ${curl_ms} ms"
echo "  pelidorn: ${ours_ms} ms (first fetch of the process: ${first_ms} ms)"
awk -v a="$ours_ms" -v b="$curl_ms" 'BEGIN {printf "  ratio:    %.2f\n", a / b}'
