# The whole program beside a plain Motif program: startup beyond the splash,
# idle wake-ups and CPU (main window, Connection Center open), exit.
exec /usr/bin/python3 "$BENCH_SRC/bench/program.py" "$BENCH_ROOT" "$BENCH_BUILD" "${BENCH_IDLE_SECONDS:-60}" \
    "${BENCH_RUNS:-5}"
