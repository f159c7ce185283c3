# Shared by the tools/*.sh scripts: the package root and a clean private copy of it.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PKG="$(sed -n 's/^Package:[[:space:]]*//p' "$ROOT/DESCRIPTION")"
: "${TMPDIR:=/tmp}"
export MAKEFLAGS="-j$(nproc 2>/dev/null || echo 2)"

# Copy the work tree without git state, build products or the built site, so
# that builds never write into the shared tree and never reuse stale objects.
copy_tree() {
  mkdir -p "$1"
  tar -C "$ROOT" --exclude=./.git --exclude=./docs --exclude='*.o' --exclude='*.so' --exclude='*.dll' \
    --exclude='*.Rcheck' --exclude='*.tar.gz' -cf - . | tar -C "$1" -xf -
}

# R CMD INSTALL of a clean copy; extra arguments go to R CMD INSTALL.
install_copy() {
  local work
  work="$(mktemp -d "$TMPDIR/$PKG-install.XXXXXX")"
  copy_tree "$work/$PKG"
  local rc=0
  R CMD INSTALL "$@" "$work/$PKG" || rc=$?
  rm -rf "$work"
  return "$rc"
}

# A hash of everything that goes into an installed build (and the R that
# builds it): equal hashes mean an installed copy can be reused.
source_hash() {
  (
    cd "$ROOT"
    R --version | sed -n 1p
    local parts=() p
    for p in DESCRIPTION NAMESPACE R src data inst man vignettes; do [ -e "$p" ] && parts+=("$p"); done
    find "${parts[@]}" -type f ! -name '*.o' ! -name '*.so' ! -name '*.dll' \
      ! -path 'man/figures/*' | LC_ALL=C sort | xargs -d '\n' sha256sum
  ) | sha256sum | cut -c1-64
}

# The library that R CMD INSTALL writes to: LIB, or R's first library.
target_lib() {
  if [ -n "${LIB:-}" ]; then echo "$LIB"; else Rscript -e 'cat(.libPaths()[1])'; fi
}
