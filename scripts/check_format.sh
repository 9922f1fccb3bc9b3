#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it under the
# .clang-format beside it. Every tracked C++ file is checked, langscope's included; the
# generated ones live in build folders and are not tracked.
#
# Then the page's JavaScript and Svelte (ui/, bench/page/ and the shell's bridge test page)
# must be as Prettier writes it and pass ESLint, both configured in ui/. They run from the
# page's npm packages, which scripts/setup.sh installs.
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

if [ ! -x ui/node_modules/.bin/prettier ] || [ ! -x ui/node_modules/.bin/eslint ]; then
  echo "check_format: the page's npm packages are missing: run scripts/setup.sh (npm ci in ui/)" >&2
  exit 1
fi
npm --prefix ui run --silent format:check
npm --prefix ui run --silent lint
echo "check_format: the page's code follows Prettier and ESLint"
