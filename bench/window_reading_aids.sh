#!/usr/bin/env bash
# Keystroke to repainted highlighting in the window at 10k lines, with the
# page's reading aids (build/twinpane) and without them (twinpane-plain, the
# same program with the page built by TWINPANE_READING_AIDS=off), taking
# turns round after round under one Xvfb. Prints each round's medians and the
# median of the rounds with their ratio.
#
#   cmake --build build --target twinpane_window_keystroke_bench twinpane-plain
#   bash bench/window_reading_aids.sh [rounds] [build dir]
set -euo pipefail
rounds=${1:-6}
build=${2:-build}
bench="$build/bench/twinpane_window_keystroke_bench"
with="$build/twinpane"
without="$build/bench/twinpane-plain"
for program in "$bench" "$with" "$without"; do
  [ -x "$program" ] || { echo "missing $program: build it first (see the top of this script)" >&2; exit 2; }
done

# The 10k-line row's "key to new highlighting" median, from the benchmark's table.
highlight_median() {
  xvfb-run -a -s "-screen 0 1280x800x24" "$bench" "$1" 15 10000 10000 |
    awk -F'|' '/^\| 10k lines/ { gsub(/ /, "", $4); print $4 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "| round | load average | without (ms) | with reading aids (ms) | ratio |"
echo "|---:|---|---:|---:|---:|"
withs=()
withouts=()
for round in $(seq 1 "$rounds"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  plain=$(highlight_median "$without")
  aided=$(highlight_median "$with")
  withouts+=("$plain")
  withs+=("$aided")
  echo "| $round | $load | $plain | $aided | $(awk -v a="$aided" -v b="$plain" 'BEGIN { printf "%.2f", a / b }') |"
done
plain=$(printf '%s\n' "${withouts[@]}" | median)
aided=$(printf '%s\n' "${withs[@]}" | median)
echo "| median of the rounds | | $plain | $aided | $(awk -v a="$aided" -v b="$plain" 'BEGIN { printf "%.2f", a / b }') |"
