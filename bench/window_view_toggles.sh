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

source "$(dirname "$0")/taking_turns.sh"
both_off() { BENCH_VIEW="hide_unchanged=false,wrap_lines=false" highlight_median "$app"; }
both_on() { BENCH_VIEW="hide_unchanged=true,wrap_lines=true" highlight_median "$app"; }
take_turns "$rounds" "both off" "both on" both_off both_on
