#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it under the
# .clang-format beside it. Every tracked C++ file is checked, langscope's included; the
# generated ones live in build folders and are not tracked.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.h' '*.hpp' '*.h.in')
if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: no C++ files found" >&2
  exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
echo "check_format: ${#files[@]} files follow .clang-format"
