# Sourced by the window benchmarks that compare two ways of running the program at 10k lines:
# `take_turns ROUNDS PEER_LABEL OTHER_LABEL PEER_FUNCTION OTHER_FUNCTION` runs the two functions
# in turn, round after round (so both meet the same moments of a shared machine), each printing
# one figure in ms, and prints a Markdown table of each round and the median of the rounds with
# their ratio (other against peer). Needs $bench, the keystroke benchmark.

# The 10k-line row's "key to new highlighting" median, from the keystroke benchmark's table, for
# the program given.
highlight_median() {
  xvfb-run -a -s "-screen 0 1280x800x24" "$bench" "$1" 15 10000 10000 |
    awk -F'|' '/^\| 10k lines/ { gsub(/ /, "", $4); print $4 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

take_turns() {
  local rounds=$1 peer_label=$2 other_label=$3 peer=$4 other=$5
  local peers=() others=() round load a b
  echo "| round | load average | $peer_label (ms) | $other_label (ms) | ratio |"
  echo "|---:|---|---:|---:|---:|"
  for round in $(seq 1 "$rounds"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    a=$("$peer")
    b=$("$other")
    peers+=("$a")
    others+=("$b")
    echo "| $round | $load | $a | $b | $(ratio "$b" "$a") |"
  done
  a=$(printf '%s\n' "${peers[@]}" | median)
  b=$(printf '%s\n' "${others[@]}" | median)
  echo "| median of the rounds | | $a | $b | $(ratio "$b" "$a") |"
}
