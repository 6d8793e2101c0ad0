# INI storage beside Python's configparser on the same files.
exec /usr/bin/python3 "$BENCH_SRC/bench/config_compare.py" "$BENCH_BUILD"
