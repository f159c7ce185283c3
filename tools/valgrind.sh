#!/usr/bin/env bash
# Runs the whole suite under valgrind's memcheck against the installed package
# (R_LIBS as the caller sets it); fails on any invalid read or write.
set -euo pipefail
source "$(dirname "$0")/common.sh"
log="$(mktemp "$TMPDIR/$PKG-valgrind.XXXXXX")"
trap 'rm -f "$log"' EXIT
cd "$ROOT"
rc=0
R -d "valgrind --error-exitcode=1 --leak-check=no --track-origins=yes" \
  --no-save --no-restore --no-echo -f tools/run-tests.R --args tests/testthat 2>&1 | tee "$log" || rc=$?
if grep -qE 'Invalid (read|write)' "$log"; then
  echo "valgrind: invalid read or write above" >&2
  exit 1
fi
[ "$rc" = 0 ] || { echo "valgrind: failed (exit $rc)" >&2; exit 1; }
echo "valgrind: clean"
