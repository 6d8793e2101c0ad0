#!/usr/bin/env bash
# Idle cost of the running program: CPU time (user + system) that qzcmgr uses
# over a minute of doing nothing, under its own Xvfb with a fresh HOME.
# Usage: bench/idle_cpu.sh [seconds] [installation root]   (default 60, build/root)
set -euo pipefail
seconds=${1:-60}
root=${2:-build/root}
work=$(mktemp -d)
app=
. "$(dirname "$0")/../scripts/lib/xvfb.sh"
trap 'kill $app 2>/dev/null || true; xvfb_stop; rm -rf "$work"' EXIT
xvfb_start 1280x1024x24
export HOME="$work" YRAROOT="$(cd "$root" && pwd)"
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
