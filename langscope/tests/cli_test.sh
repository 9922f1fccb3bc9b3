#!/bin/sh
# The command-line tool prints one line per path, reports an unreadable or
# missing path on standard error (also one its name alone would decide), goes
# on with the rest and ends with status 1.
set -u
tool=$1
cd "$2" || exit 1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$tool" --strategy x.pl missing.h missing.py data.unknownext Makefile >"$out" 2>"$err"
status=$?
expected_out='x.pl: Perl (ByShebang)
data.unknownext:
Makefile: Makefile (ByFileName)'
expected_err='langscope: missing.h: No such file or directory (os error 2)
langscope: missing.py: No such file or directory (os error 2)'
fail=0
[ "$status" -eq 1 ] || { echo "status $status, expected 1"; fail=1; }
[ "$(cat "$out")" = "$expected_out" ] || { echo "stdout:"; cat "$out"; fail=1; }
[ "$(cat "$err")" = "$expected_err" ] || { echo "stderr:"; cat "$err"; fail=1; }
"$tool" missing.py >"$out" 2>/dev/null
status=$?
[ "$status" -eq 1 ] && [ ! -s "$out" ] || { echo "missing.py alone: status $status"; fail=1; }
[ "$("$tool" tool)" = "tool: Python" ] || { echo "without --strategy: $("$tool" tool)"; fail=1; }
exit $fail
