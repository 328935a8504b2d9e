#!/bin/sh
# Runs the reference client's handshake against the server binary given as the only argument.
# Exits 77 (which ctest reports as skipped) where node or the client's packages are missing, as
# in a build without network access, where scripts/setup.sh could not run `npm ci`.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "SKIPPED: node not found; install Node.js (Debian packages nodejs and npm) and run scripts/setup.sh to run this test"
  exit 77
fi
if ! (cd "$here" && node -e "require.resolve('vscode-languageserver-protocol/node')") >/dev/null 2>&1; then
  echo "SKIPPED: the node package vscode-languageserver-protocol is not installed in $here; run scripts/setup.sh (npm ci there) to run this test"
  exit 77
fi
exec node "$here/handshake.js" "$1"
