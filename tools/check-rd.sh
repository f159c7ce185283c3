#!/usr/bin/env bash
# Regenerates the Rd files and NAMESPACE from the roxygen comments in R/, in a
# copy of the tree, and fails when they differ from the committed ones. The code
# comes from the installed package (make rd-check installs it), so nothing is
# compiled here.
set -euo pipefail
source "$(dirname "$0")/common.sh"
work="$(mktemp -d "$TMPDIR/$PKG-rd.XXXXXX")"
trap 'rm -rf "$work"' EXIT
copy_tree "$work/$PKG"
(cd "$work/$PKG" && Rscript -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)' >/dev/null)
if ! diff -ru "$ROOT/man" "$work/$PKG/man" || ! diff -u "$ROOT/NAMESPACE" "$work/$PKG/NAMESPACE"; then
  echo "rd-check: man/ or NAMESPACE differ from the roxygen comments in R/;" \
    "run Rscript -e 'roxygen2::roxygenise()' and commit the result" >&2
  exit 1
fi
echo "rd-check: man/ and NAMESPACE match the roxygen comments"
