# Connection set-up through each proxy kind (dante, microsocks, squid with
# Basic and NTLM, tinyproxy) beside a direct connection, and 64 MiB through a
# SOCKS 5 tunnel beside nc through the same proxy. Needs root (the proxies'
# network namespace).
set -o pipefail
/usr/bin/python3 bench/proxy.py "$BENCH_BUILD" | awk '
  { print }
  / x[0-9.]+$/ && !/direct/ {
    r = $NF; sub(/^x/, "", r); k = $0; sub(/^ +/, "", k); sub(/ +[0-9.]+ ms .*/, "", k)
    printf "ratio connection set-up through %s, ours / direct: %s\n", k, r }
  /qzctl \/ nc time ratio:/ { printf "ratio 64 MiB through SOCKS 5, qzctl connect / nc -X 5: %s\n", $NF }'
