#!/usr/bin/env bash
# R CMD build and R CMD check --no-manual in a temporary directory; fails on
# any ERROR or WARNING in 00check.log and lists the NOTEs. CHECK_ARGS adds
# options to R CMD check (CI passes --no-tests: it runs the suite with make test).
set -euo pipefail
source "$(dirname "$0")/common.sh"
work="$(mktemp -d "$TMPDIR/$PKG-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
copy_tree "$work/src/$PKG"
cd "$work"
R CMD build --no-manual "src/$PKG"
tarball="$(ls "$PKG"_*.tar.gz)"
# The clock check asks a time server, which this network may not reach.
export _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false _R_CHECK_SYSTEM_CLOCK_=false
export _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false
rc=0
R CMD check --no-manual ${CHECK_ARGS:-} "$tarball" || rc=$?
log="$PKG.Rcheck/00check.log"
[ -f "$log" ] || { echo "check: no 00check.log" >&2; exit 1; }
status="$(grep '^Status:' "$log" || echo 'Status: unknown')"
if [ "$rc" != 0 ] || grep -qE '^\* .*\.\.\. *(ERROR|WARNING)$' "$log" || [[ $status =~ ERROR|WARNING|unknown ]]; then
  for f in "$PKG".Rcheck/tests/*.Rout.fail; do
    [ -f "$f" ] && { echo "== tail of $f"; tail -n 60 "$f"; }
  done
  echo "check: failed ($status)" >&2
  exit 1
fi
grep -qE '^\* .*\.\.\. *NOTE$' "$log" && { echo "check: NOTEs:"; awk '/\.\.\. *NOTE$/,/^\* /' "$log"; }
echo "check: passed ($status)"
