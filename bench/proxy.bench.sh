# Connection set-up through each proxy kind (dante, microsocks, squid with
# Basic and NTLM, tinyproxy) beside a direct connection, and 64 MiB through a
# SOCKS 5 tunnel beside nc through the same proxy. Needs root (the proxies'
# network namespace).
exec /usr/bin/python3 bench/proxy.py "$BENCH_BUILD"
