# Saved connections (bench_model) beside the one-pass floor on the same files:
# every operation of the list against reading the file once.
exec /usr/bin/python3 - "$BENCH_BUILD" <<'PY'
import sys
sys.path.insert(0, "bench")
import gbench
build = sys.argv[1]
ours = gbench.run(build + "/bench/bench_model")
floor = gbench.run(build + "/bench/bench_onepass_floor")
print("%-18s %10s %12s %12s" % ("benchmark", "entries", "time", "floor"))
for (name, n), t in sorted(ours.items(), key=lambda kv: (kv[0][0], kv[0][1] or 0)):
    f = floor.get(("BM_OnePassFloor", n))
    print("%-18s %10s %12s %12s" % (name, n, gbench.seconds(t), gbench.seconds(f) if f else "-"))
for (name, n), t in sorted(ours.items(), key=lambda kv: (kv[0][0], kv[0][1] or 0)):
    f = floor.get(("BM_OnePassFloor", n))
    if f and name in ("BM_List", "BM_ReadOne") and n >= 1000:
        print("ratio %s at %d entries, ours / one-pass floor: %.1f" % (name, n, t / f))
PY
