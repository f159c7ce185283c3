#!/usr/bin/env bash
# Installs what building, testing and documenting the package needs and the
# machine lacks: the R packages of DESCRIPTION plus the tools of the make
# targets (bench, roxygen2, pkgdown), and the programs pandoc (vignettes) and
# chromium (the site check). Debian's packages first (r-cran-*, as root), then
# install.packages() from the configured repository for R packages still missing.
set -euo pipefail
source "$(dirname "$0")/common.sh"

missing() {
  Rscript -e '
    d <- read.dcf(file.path(Sys.getenv("ROOT"), "DESCRIPTION"),
                  fields = c("Depends", "Imports", "LinkingTo", "Suggests"))
    f <- trimws(unlist(strsplit(d[!is.na(d)], ",")))
    f <- c(f[nzchar(f)], "Rcpp", "testthat (>= 3.0.0)", "bench", "roxygen2", "pkgdown")
    name <- trimws(sub("\\(.*", "", f))
    need <- ifelse(grepl(">=", f), trimws(sub(".*>=\\s*([^)]*)\\).*", "\\1", f)), "0")
    have <- function(p, v) {
      if (p == "R" || !nzchar(system.file(package = p))) return(p == "R")
      utils::packageVersion(p) >= v
    }
    ok <- mapply(have, name, need)
    cat(unique(name[!ok]), sep = "\n")'
}
# Programs, as "command:Debian package".
missing_programs() {
  for p in pandoc:pandoc chromium:chromium; do
    command -v "${p%%:*}" >/dev/null 2>&1 || echo "${p#*:}"
  done
}
export ROOT
# R drops library paths that do not exist: make LIB real before anything else.
[ -n "${LIB:-}" ] && mkdir -p "$LIB"

todo="$(missing)"
programs="$(missing_programs)"
[ -z "$todo$programs" ] && { echo "deps: all present"; exit 0; }
echo "deps: missing: $(echo $todo $programs)"

# DEPS_NO_APT=1 skips Debian's packages (to try the fallback).
if [ -z "${DEPS_NO_APT:-}" ] && command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  debs="$(for p in $todo; do echo "r-cran-$(echo "$p" | tr 'A-Z' 'a-z')"; done) $programs"
  export DEBIAN_FRONTEND=noninteractive
  if apt-get update -qq; then
    # One unknown name fails the whole batch; then take each on its own.
    apt-get install -y -qq --no-install-recommends $debs </dev/null >/dev/null ||
      for d in $debs; do apt-get install -y -qq --no-install-recommends "$d" </dev/null >/dev/null || true; done
  fi
  todo="$(missing)"
  programs="$(missing_programs)"
fi

if [ -n "$todo" ]; then
  echo "deps: from the configured R repository: $(echo $todo)"
  Rscript -e '
    pkgs <- commandArgs(trailingOnly = TRUE)
    repos <- getOption("repos")
    if (!length(repos) || any(repos == "@CRAN@")) stop("no R package repository is configured")
    lib <- Filter(function(p) file.access(p, 2) == 0, .libPaths())
    if (!length(lib)) stop("no writable R library; set R_LIBS_USER")
    install.packages(pkgs, lib = lib[[1]], repos = repos, Ncpus = 2L)' $todo
  todo="$(missing)"
fi

if [ -n "$todo" ]; then
  echo "deps: still missing: $(echo $todo)" >&2
  exit 1
fi
# The programs serve the vignette and the site only: the rest works without them.
[ -n "$programs" ] && echo "deps: not installed: $(echo $programs) (needed by make check, make site)" >&2
echo "deps: done"
