# Start to the main window and resident memory with the Xft render table
# against the same program with the old core fonts, runs interleaved.
exec /usr/bin/python3 bench/fonts_startup.py "$BENCH_ROOT" "${BENCH_RUNS:-5}"
