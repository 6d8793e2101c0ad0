# The main window: whole program (double-click to engine start, memory beside
# a plain Motif program), then filling the lists in process.
/usr/bin/python3 "$BENCH_SRC/bench/main_window.py" "$BENCH_ROOT" "${BENCH_RUNS:-5}" "$BENCH_BUILD" || exit
exec /usr/bin/python3 - "$BENCH_BUILD" <<'PY'
import sys
sys.path.insert(0, "bench")
import gbench
figures = gbench.run(sys.argv[1] + "/bench/bench_main_window")
print("in process: fill both lists / reload for a start")
for (name, n), t in sorted(figures.items(), key=lambda kv: (kv[0][0], kv[0][1] or 0)):
    print("%-16s %6s %12s" % (name, n, gbench.seconds(t)))
for name in ("BM_FillLists", "BM_StartReload"):
    a, b = figures.get((name, 1000)), figures.get((name, 10000))
    if a and b:
        print("ratio %s growth, 10,000 / 1,000 entries (linear: 10): %.1f" % (name, b / a))
PY
