#!/bin/bash
# Page faults of the benchmark process (its threads, nginx left out) in a run
# of the engine's 10,000 keep-alive GETs and in one of curl's, both from a
# fresh process, and the engine's faults per request beyond curl's:
# (engine - curl) / 10,000. Needs perf.
#
#   bench/http/page_faults.sh build/default/bench/http/courier_http_bench
set -euo pipefail
build=$1
data=$(mktemp)
trap 'rm -f "$data"' EXIT
faults() {
  perf record -q -e page-faults -c 1 -o "$data" "$build" --benchmark_filter="$1" >/dev/null 2>&1
  perf script -i "$data" -F comm 2>/dev/null | grep -c -v -E '^\s*nginx$'
}
engine=$(faults 'EngineKeepAliveGets/')
curl=$(faults 'CurlKeepAliveGetsRecorded')
python3 -c 'import sys; e, c = int(sys.argv[1]), int(sys.argv[2]); print(f"{sys.argv[3]} engine_run_faults={e} curl_run_faults={c} engine_faults_per_request_beyond_curl={(e - c) / 10000:.3f}")' \
  "$engine" "$curl" "$build"
