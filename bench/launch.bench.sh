# Starting a saved connection: qzcmgr -desc (less the splash) beside qzctl launch.
exec /usr/bin/python3 "$BENCH_SRC/bench/launch_bench.py" "$BENCH_ROOT" "${BENCH_RUNS:-5}"
