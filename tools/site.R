# Builds the documentation site into docs/ with pkgdown: the home page from
# README.md, a reference page per help topic with its examples run, and the
# vignette as an article. Uses the installed morvek (make site installs it
# first), so nothing is compiled in the work tree.
# Usage: Rscript tools/site.R [destination]
args <- commandArgs(trailingOnly = TRUE)
dest <- if (length(args)) args[[1]] else "docs"
# Absolute, since pandoc below runs in the directory of its input.
dir.create(dest, showWarnings = FALSE, recursive = TRUE)
dest <- normalizePath(dest)
# pkgdown would look the package up on remote repositories for a sidebar link.
options(pkgdown.internet = FALSE)
# An example that fails must fail the build, not leave an error on a page.
options(warn = 1)
pkgdown::build_site(".", devel = FALSE, new_process = FALSE, install = FALSE,
                    preview = FALSE, override = list(destination = dest))

# README.md links the article and bench/README.md by their places in the
# repository; on the site the article is articles/NAME.html and the
# benchmarks page is rendered beside it.
home <- file.path(dest, "index.html")
html <- readLines(home, encoding = "UTF-8")
html <- gsub('href="vignettes/([^"/]+)\\.Rmd"', 'href="articles/\\1.html"', html)
writeLines(html, home, useBytes = TRUE)

dir.create(file.path(dest, "bench"), showWarnings = FALSE)
page <- file.path(dest, "bench", "README.html")
# Its tables are wide: let them use the width of the window.
style <- tempfile(fileext = ".html")
writeLines("<style>body { max-width: 90em; } table { font-size: 0.85em; }</style>", style)
rmarkdown::pandoc_convert(normalizePath("bench/README.md"), to = "html5", from = "gfm",
                          output = page,
                          options = c("--standalone", "--metadata", "pagetitle=morvek: benchmarks",
                                      "--metadata", "lang=en", "--include-in-header", style))
html <- readLines(page, encoding = "UTF-8")
html <- gsub('src="../man/figures/', 'src="../reference/figures/', html, fixed = TRUE)
html <- gsub('href="../README.md"', 'href="../index.html"', html, fixed = TRUE)
writeLines(html, page, useBytes = TRUE)
cat("site: written to", dest, "\n")
