#!/bin/bash
# The warm figure beside interleaved_medians.sh's fresh one: one process per
# build runs curl's and the engine's keep-alive GETs REPS times each (all of
# curl's first), and the medians of the repetitions after the first give
# each build's CPU per request and throughput against curl's.
#
#   bench/http/warm_medians.sh 6 /tmp/bench-before build/default/bench/http/courier_http_bench
set -euo pipefail
reps=$1
shift
for build in "$@"; do
  "$build" --benchmark_filter='CurlKeepAliveGetsRecorded|EngineKeepAliveGets/' --benchmark_repetitions="$reps" \
      --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, statistics, sys
runs = [r for r in json.load(sys.stdin)["benchmarks"] if r.get("run_type") == "iteration"]
def warm(prefix, field):
    return statistics.median([r[field] for r in runs if r["name"].startswith(prefix)][1:])
engine_cpu, curl_cpu = warm("BM_EngineKeepAliveGets/", "cpu_us_per_request"), warm("BM_Curl", "cpu_us_per_request")
engine_rate, curl_rate = warm("BM_EngineKeepAliveGets/", "requests_per_second"), warm("BM_Curl", "requests_per_second")
print(f"{sys.argv[1]} warm throughput_vs_curl={engine_rate / curl_rate:.3f} cpu_vs_curl={engine_cpu / curl_cpu:.3f} "
      f"engine_cpu_us={engine_cpu:.1f} curl_cpu_us={curl_cpu:.1f}")
' "$build"
done
