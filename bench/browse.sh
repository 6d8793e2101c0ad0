#!/usr/bin/env bash
# UDP browse of 1,000 servers and 1,000 applications from the fake master
# browser on loopback, beside the floor of a minimal client in the same run.
# Usage: bench/browse.sh [build directory]   (default build)
set -euo pipefail
build=${1:-build}
mkdir -p bench/results
QZ_SOURCE_DIR="$(pwd)" "$build/bench/browse_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true | tee bench/results/browse.txt
awk '/_median/ { t[$1] = $2 } END {
    if (t["BM_FloorServers1000_median"] > 0) printf "servers: module / floor = %.2f\n", t["BM_ModuleServers1000_median"] / t["BM_FloorServers1000_median"];
    if (t["BM_FloorApps1000_median"] > 0) printf "apps: module / floor = %.2f\n", t["BM_ModuleApps1000_median"] / t["BM_FloorApps1000_median"];
}' bench/results/browse.txt | tee -a bench/results/browse.txt
