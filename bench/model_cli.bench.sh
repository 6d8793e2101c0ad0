# qzctl conn list plus conn show as processes against the one-pass floor
# (bench_model_floor) on files of 10,000 and 100,000 entries, and the peak
# memory the file adds over its size.
set -o pipefail
/usr/bin/python3 bench/model_compare.py "$BENCH_BUILD" | awk '
  { print }
  / entries \(.*ratio / {
    n = $1; r = $0; sub(/.*ratio /, "", r); sub(/;.*/, "", r)
    m = $0; sub(/.*size: qzctl /, "", m); sub(/,.*/, "", m)
    printf "ratio qzctl conn list + conn show at %s entries, qzctl / one-pass floor: %s\n", n, r
    printf "ratio qzctl peak memory at %s entries, over the file size: %s\n", n, m }'
