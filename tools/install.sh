#!/usr/bin/env bash
# Installs the package from a clean copy; LIB, when set, is the target library.
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [ -n "${LIB:-}" ]; then
  mkdir -p "$LIB"
  install_copy --library="$LIB"
else
  install_copy
fi
