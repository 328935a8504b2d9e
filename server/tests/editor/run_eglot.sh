#!/bin/sh
# Runs the eglot session test against the server binary given as the only argument. Exits 77
# (which ctest reports as skipped) where `emacs` or `git` is not installed; the session itself
# does the same where eglot is not.
set -eu
if ! command -v emacs >/dev/null 2>&1; then
  echo "SKIPPED: emacs not found; install Emacs and eglot (Debian packages emacs-nox and" \
    "elpa-eglot) to run this test"
  exit 77
fi
if ! command -v git >/dev/null 2>&1; then
  echo "SKIPPED: git not found; the test makes its project a git repository, as eglot takes" \
    "the project from one"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
# -Q: no user or site configuration, so eglot runs without yasnippet and markdown-mode.
KORVEL_SERVER="$1" exec emacs -Q --batch -l "$here/eglot_session.el"
