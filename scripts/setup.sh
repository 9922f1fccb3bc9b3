#!/usr/bin/env bash
# Installs everything twinpane needs to build, run and test on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # core libraries
  libicu-dev libpcre2-dev nlohmann-json3-dev libcli11-dev
  # updater
  libcurl4-openssl-dev libsodium-dev openssl
  # window and web view
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 xvfb xauth imagemagick chromium libxtst-dev
  hyperfine time
  # the unified patch tests apply what they make with it
  patch
  # the format check
  clang-format
  # word-boundary conformance data for the diff tests
  unicode-data
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A machine may already carry a newer Node.js from elsewhere; Debian's would clash with it.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# The page's packages, reinstalled only when the lock file changed since the last install.
if [ -f "$root/ui/package-lock.json" ]; then
  stamp="$root/ui/node_modules/.installed-lock.sha256"
  want=$(sha256sum "$root/ui/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: installing the page's packages"
    (cd "$root/ui" && npm ci --no-audit --no-fund)
    echo "$want" >"$stamp"
  fi
fi
