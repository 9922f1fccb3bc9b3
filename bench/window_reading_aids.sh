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

source "$(dirname "$0")/taking_turns.sh"
plain() { highlight_median "$without"; }
aided() { highlight_median "$with"; }
take_turns "$rounds" "without" "with reading aids" plain aided
