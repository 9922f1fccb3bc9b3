#!/usr/bin/env bash
# Sets everything up, builds, and opens the window comparing two files
# (by default the two examples).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target twinpane -j "$(nproc)"

if [ $# -eq 0 ]; then
  set -- "$root/examples/greeting-old.py" "$root/examples/greeting-new.py"
fi
exec "$root/build/twinpane" "$@"
