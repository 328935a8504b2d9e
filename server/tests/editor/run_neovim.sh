#!/bin/sh
# Runs the Neovim session test against the server binary given as the only argument. Exits 77
# (which ctest reports as skipped) when `nvim` is not installed.
set -eu
if ! command -v nvim >/dev/null 2>&1; then
  echo "SKIPPED: nvim not found; install Neovim (Debian package neovim) to run this test"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
# --clean: no user configuration or plugins; -n: no swap files. The Lua script quits Neovim with
# status 0 when every check holds, 1 otherwise.
KORVEL_SERVER="$1" exec nvim --headless --clean -n -u NONE -c "luafile $here/neovim_session.lua"
