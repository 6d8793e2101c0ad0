# An HTTPS browse of 1,000 names through qzctl beside curl posting the same
# requests to the same TLS server (stunnel in front of the XML responder).
exec /usr/bin/python3 "$BENCH_SRC/bench/https_browse.py" --root "$BENCH_ROOT"
