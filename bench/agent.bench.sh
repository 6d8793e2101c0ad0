# The agent's XML reader beside libxml2's reader on enumeration answers of 10,
# 1,000 and 10,000 applications, and an HTTP fetch of growing bodies from the
# fake agent server.
set -o pipefail
"$BENCH_BUILD/bench/agent_bench" "$BENCH_SRC" | awk '
  { print }
  /^(10|1000|10000) +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$/ {
    printf "ratio agent XML reader at %s applications, ours / libxml2: %s\n", $1, $6 }'
