# qzctl conn list plus conn show as processes against the one-pass floor
# (bench_model_floor) on files of 10,000 and 100,000 entries, and the peak
# memory the file adds over its size.
exec /usr/bin/python3 bench/model_compare.py "$BENCH_BUILD"
