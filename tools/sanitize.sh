#!/usr/bin/env bash
# Builds the package with AddressSanitizer and UndefinedBehaviorSanitizer into a
# private library and runs the whole suite under it; fails on any report.
set -euo pipefail
source "$(dirname "$0")/common.sh"
work="$(mktemp -d "$TMPDIR/$PKG-sanitize.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A private user Makevars adds the flags for this build only; the package's
# own src/Makevars stays as the normal build has it.
san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
{
  echo "SAN = $san"
  for v in CFLAGS CXXFLAGS CXX11FLAGS CXX14FLAGS CXX17FLAGS CXX20FLAGS; do
    echo "$v = -g -O1 \$(SAN)"
  done
  echo "LDFLAGS = \$(SAN)"
} > "$work/Makevars"
mkdir -p "$work/lib"
# An instrumented library cannot be test-loaded without the preloaded runtime.
R_MAKEVARS_USER="$work/Makevars" install_copy --no-test-load --library="$work/lib"

so="$work/lib/$PKG/libs/$PKG.so"
if ! nm -D "$so" | grep '__asan_report' >/dev/null; then
  echo "sanitize: $so is not instrumented" >&2
  exit 1
fi
cc="$(R CMD config CC | awk '{print $1}')"
asan="$($cc -print-file-name=libasan.so)"
[ -f "$asan" ] || { echo "sanitize: libasan not found ($asan)" >&2; exit 1; }

rc=0
cd "$ROOT"
# R frees little at exit by design, so leak reports would be noise.
LD_PRELOAD="$asan" R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  Rscript tools/run-tests.R tests/testthat 2>&1 | tee "$work/log" || rc=$?
if grep -qE 'runtime error|ERROR: AddressSanitizer|SUMMARY: (Address|UndefinedBehavior)Sanitizer' "$work/log"; then
  echo "sanitize: sanitizer report above" >&2
  exit 1
fi
[ "$rc" = 0 ] || { echo "sanitize: test run failed (exit $rc)" >&2; exit 1; }
echo "sanitize: clean"
