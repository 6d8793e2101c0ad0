# The Connection Center's session table built from the shared lists; the
# ratio shows how the cost per session grows from 10 to 500 sessions.
exec /usr/bin/python3 - "$BENCH_BUILD" <<'PY'
import sys
sys.path.insert(0, "bench")
import gbench
figures = gbench.run(sys.argv[1] + "/bench/conncenter_bench")
for (name, n), t in sorted(figures.items(), key=lambda kv: kv[0][1] or 0):
    print("%-22s %5s sessions %12s" % (name, n, gbench.seconds(t)))
small, large = figures[("BM_ReadAndBuildTable", 10)], figures[("BM_ReadAndBuildTable", 500)]
print("ratio table build per session, 500 / 10 sessions (linear: 1): %.2f" % ((large / 500) / (small / 10)))
PY
