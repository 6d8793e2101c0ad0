#!/usr/bin/env bash
# Idle cost of the running program: CPU time (user + system) that qzcmgr uses
# over a minute of doing nothing, under its own Xvfb with a fresh HOME.
# Usage: bench/idle_cpu.sh [seconds] [installation root]   (default 60, build/root)
set -euo pipefail
seconds=${1:-60}
root=${2:-build/root}
work=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x1024x24 5>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" HOME="$work" YRAROOT="$(cd "$root" && pwd)"
"$root/qzcmgr" &
app=$!
sleep 5 # past the splash
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
cpu=$(awk -v d=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.3f", d / hz }')
mkdir -p bench/results
echo "idle: ${cpu} s CPU over ${seconds} s" | tee bench/results/idle_cpu.txt
