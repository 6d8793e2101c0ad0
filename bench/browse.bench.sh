# A UDP browse of 1,000 servers and 1,000 applications from the fake master
# browser, beside a bare UDP client sending and receiving the same packets.
exec /usr/bin/python3 - "$BENCH_BUILD" <<'PY'
import os, sys
sys.path.insert(0, "bench")
import gbench
figures = gbench.run(sys.argv[1] + "/bench/browse_bench", "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                     env={"QZ_SOURCE_DIR": os.getcwd()})
for (name, n), t in sorted(figures.items()):
    print("%-24s %12s (median of 5)" % (name, gbench.seconds(t)))
for what in ("Servers1000", "Apps1000"):
    ours, floor = figures[("BM_Module" + what, None)], figures[("BM_Floor" + what, None)]
    print("ratio browse %s, module / bare UDP client: %.2f" % (what, ours / floor))
PY
