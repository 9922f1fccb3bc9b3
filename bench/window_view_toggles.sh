#!/usr/bin/env bash
# Keystroke to repainted highlighting in the window at 10k lines with "Hide unchanged lines" and
# "Wrap lines" switched on (kept in the benchmark's own settings file) and with both off, the
# same program taking turns round after round under one Xvfb. Prints each round's medians and
# the median of the rounds with their ratio.
#
#   cmake --build build --target twinpane twinpane_window_keystroke_bench
#   bash bench/window_view_toggles.sh [rounds] [build dir]
set -euo pipefail
rounds=${1:-6}
build=${2:-build}
bench="$build/bench/twinpane_window_keystroke_bench"
app="$build/twinpane"
for program in "$bench" "$app"; do
  [ -x "$program" ] || { echo "missing $program: build it first (see the top of this script)" >&2; exit 2; }
done

# The 10k-line row's "key to new highlighting" median, from the benchmark's table; the first
# argument is the view's kept choices.
highlight_median() {
  BENCH_VIEW="$1" xvfb-run -a -s "-screen 0 1280x800x24" "$bench" "$app" 15 10000 10000 |
    awk -F'|' '/^\| 10k lines/ { gsub(/ /, "", $4); print $4 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "| round | load average | both off (ms) | both on (ms) | ratio |"
echo "|---:|---|---:|---:|---:|"
offs=()
ons=()
for round in $(seq 1 "$rounds"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  off=$(highlight_median "hide_unchanged=false,wrap_lines=false")
  on=$(highlight_median "hide_unchanged=true,wrap_lines=true")
  offs+=("$off")
  ons+=("$on")
  echo "| $round | $load | $off | $on | $(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a / b }') |"
done
off=$(printf '%s\n' "${offs[@]}" | median)
on=$(printf '%s\n' "${ons[@]}" | median)
echo "| median of the rounds | | $off | $on | $(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a / b }') |"
