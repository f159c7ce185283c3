#!/usr/bin/env bash
# Installs the package from a clean copy into LIB (or R's first library),
# unless that library already holds a build of the same sources: the hash of
# the sources is kept in the installed package, and a new install replaces it.
# FORCE=1 installs anyway.
set -euo pipefail
source "$(dirname "$0")/common.sh"
lib="$(target_lib)"
mkdir -p "$lib"
stamp="$lib/$PKG/SOURCE-HASH"
hash="$(source_hash)"
if [ -z "${FORCE:-}" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ]; then
  echo "install: $PKG in $lib is built from these sources; not reinstalled"
  exit 0
fi
install_copy --library="$lib"
echo "$hash" > "$stamp"
