# Builds the documentation site into docs/ with pkgdown: the home page from
# README.md, a reference page per help topic with its examples run, and the
# vignette as an article. Uses the installed morvek (make site installs it
# first), so nothing is compiled in the work tree.
# Usage: Rscript tools/site.R [destination]
args <- commandArgs(trailingOnly = TRUE)
dest <- if (length(args)) args[[1]] else "docs"
# pkgdown would look the package up on remote repositories for a sidebar link.
options(pkgdown.internet = FALSE)
# An example that fails must fail the build, not leave an error on a page.
options(warn = 1)
pkgdown::build_site(".", devel = FALSE, new_process = FALSE, install = FALSE,
                    preview = FALSE, override = list(destination = dest))
