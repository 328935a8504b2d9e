#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; quiet and quick when all are there.
set -euo pipefail

# clang: the second compiler that CI builds with; neovim: the editor of the end-to-end test.
packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev liburiparser-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang neovim
  # emacs-nox and elpa-eglot: the editor of the second end-to-end test.
  emacs-nox elpa-eglot
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node and npm run the end-to-end client test; a machine that has them (from any source) keeps them.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node packages of the end-to-end client test, pinned by their lock file.
root=$(cd "$(dirname "$0")/.." && pwd)
client_dir="$root/server/tests/client"
if [ -f "$client_dir/package-lock.json" ] && [ ! -d "$client_dir/node_modules" ]; then
  (cd "$client_dir" && npm ci --silent --no-audit --no-fund >/dev/null)
fi
