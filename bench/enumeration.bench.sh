# The agent's enumeration end to end against the fake agent server: 10,
# 1,000 and 10,000 published applications in nested folders, from the request
# to the last record (answer received, appdata.xml saved, records walked).
exec "$BENCH_BUILD/bench/enumeration_bench" "$BENCH_SRC"
