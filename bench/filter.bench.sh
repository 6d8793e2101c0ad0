# The main window's filter at 10,000 saved connections: one key press
# refiltering both real Motif lists under a private Xvfb.
exec /usr/bin/python3 - "$BENCH_BUILD" <<'PY'
import sys
sys.path.insert(0, "bench")
import gbench
results = gbench.run(sys.argv[1] + "/bench/bench_filter")
for (name, n), t in sorted(results.items(), key=lambda kv: (kv[0][0], kv[0][1] or 0)):
    print("%-40s %10s %12s" % (name, n, gbench.seconds(t)))
PY
