#!/bin/bash
# Runs courier_http_bench builds side by side on a shared machine: RUNS
# rounds, each one process of every build in turn (the keep-alive GETs of
# curl and of the engine), then the medians per build of the engine's
# throughput against curl's, its CPU per request against curl's, both CPU
# figures in microseconds, and both processes' context switches a request:
# first for the engine fed as requests end and dropping finished ones (the
# goal's measure, "fed"), then for the engine with all 10,000 made up front
# and kept to the end ("kept").
#
#   taskset -c 0,1 bench/http/interleaved_medians.sh 15 /tmp/bench-before build/default/bench/http/courier_http_bench
set -euo pipefail
runs=$1
shift
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((i = 0; i < runs; i++)); do
  for build in "$@"; do
    "$build" --benchmark_filter='CurlKeepAliveGetsRecorded|EngineKeepAliveGets' --benchmark_format=json 2>/dev/null |
      python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
curl = next(r for r in runs if r["name"].startswith("BM_Curl"))
for case, prefix in (("fed", "BM_EngineKeepAliveGetsFed/"), ("kept", "BM_EngineKeepAliveGets/")):
    engine = next(r for r in runs if r["name"].startswith(prefix))
    print(sys.argv[1], case, engine["ratio_vs_curl"], engine.get("cpu_ratio_vs_curl", "nan"),
          engine.get("cpu_us_per_request", "nan"), curl["cpu_us_per_request"],
          engine.get("context_switches_per_request", "nan"), curl.get("context_switches_per_request", "nan"))
' "$build" >>"$results"
  done
done
python3 - "$results" <<'PY'
import collections, statistics, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    build, case, *values = line.split()
    rows[(build, case)].append([float(v) for v in values])
for (build, case), values in rows.items():
    medians = [statistics.median(v[i] for v in values) for i in range(6)]
    print(f"{build} {case} runs={len(values)} throughput_vs_curl={medians[0]:.3f} cpu_vs_curl={medians[1]:.3f} "
          f"engine_cpu_us={medians[2]:.1f} curl_cpu_us={medians[3]:.1f} "
          f"engine_switches={medians[4]:.2f} curl_switches={medians[5]:.2f}")
PY
