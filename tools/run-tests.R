# Runs the testthat suite against the installed package and ends with the plain
# line "N passed, N failed, N skipped" that CI reads. Exit status 1 on any
# failure or error, or when no test ran.
# Usage: Rscript tools/run-tests.R [test directory]
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args)) args[[1]] else "tests/testthat"
pkg <- read.dcf(file.path(dir, "..", "..", "DESCRIPTION"), fields = "Package")[[1]]

suppressPackageStartupMessages(library(testthat))
Sys.setenv(NOT_CRAN = "true")
options(warn = 1,
        device = function(...) grDevices::pdf(NULL))

snaps <- file.path(dir, "_snaps")
had_snaps <- dir.exists(snaps)
# Without a terminal, spinner frames would fill the log: report per file only.
reporter <- ProgressReporter$new(show_praise = FALSE, max_failures = Inf,
                                 update_interval = if (interactive()) 0.1 else Inf)
res <- tryCatch(
  test_dir(dir, package = pkg, load_package = "installed",
           reporter = reporter,
           stop_on_failure = FALSE, stop_on_warning = FALSE),
  error = function(e) {
    message("test run aborted: ", conditionMessage(e))
    NULL
  })

# testthat leaves an empty _snaps behind even when no test takes a snapshot.
if (!had_snaps && dir.exists(snaps) && !length(list.files(snaps, recursive = TRUE)))
  unlink(snaps, recursive = TRUE)

if (is.null(res)) {
  n <- c(passed = 0, failed = 1, skipped = 0)
} else {
  df <- as.data.frame(res)
  n <- c(passed = sum(df$passed), failed = sum(df$failed) + sum(df$error),
         skipped = sum(df$skipped))
}
cat(sprintf("\n%d passed, %d failed, %d skipped\n", n[["passed"]], n[["failed"]], n[["skipped"]]))
if (n[["failed"]] > 0) quit(status = 1)
if (n[["passed"]] == 0) {
  message("no test ran")
  quit(status = 1)
}
