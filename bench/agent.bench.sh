# The agent's XML reader beside libxml2's reader on enumeration answers of 10,
# 1,000 and 10,000 applications, and an HTTP fetch of growing bodies from the
# fake agent server.
exec "$BENCH_BUILD/bench/agent_bench" "$BENCH_SRC"
