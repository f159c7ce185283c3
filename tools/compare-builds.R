# Compares two installed builds of morvek value by value: random calls of the
# seven compiled routines and stl_frac() fits of varied series run in a child R
# process for each library, and every result must be identical().
# Usage: Rscript tools/compare-builds.R OLD_LIB NEW_LIB [calls per routine]
# Example: git worktree add /tmp/morvek-old <rev> &&
#   R CMD INSTALL --library=/tmp/lib-old /tmp/morvek-old &&
#   LIB=/tmp/lib-new make install && Rscript tools/compare-builds.R /tmp/lib-old /tmp/lib-new
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: compare-builds.R OLD_LIB NEW_LIB [calls per routine]")
libs <- c(old = normalizePath(args[[1]]), new = normalizePath(args[[2]]))
per_routine <- if (length(args) > 2) as.integer(args[[3]]) else 500L

set.seed(20240611)
series <- function(n, missing = 0) {
  y <- 5 * sin(seq_len(n) * 0.7) + seq_len(n) / 10 + rnorm(n)
  gone <- runif(n) < missing
  y[gone] <- sample(c(NA, NaN), sum(gone), replace = TRUE)
  y
}
weights <- function(n) {
  switch(sample(c("none", "positive", "mixed", "zero", "unit"), 1),
    none = numeric(0), positive = runif(n, 0.05, 1), zero = numeric(n), unit = rep(1, n),
    mixed = sample(c(runif(n), 0, -0.4, NaN, Inf), n, replace = TRUE,
                   prob = c(rep(0.6 / n, n), 0.1, 0.1, 0.1, 0.1)))
}
pick <- function(...) { v <- c(...); v[sample.int(length(v), 1)] }
lengths <- c(0, 1, 2, 3, 5, 10, 24, 61, 150, 600, 2597, 4000)
periods <- c(0.5, 1, 2.5, 3.5, 4.1, 7, 7.5, 12, 12 + 1e-12, 13.7, 52.18, 52.25, 365.25)

cases <- list()
add <- function(routine, args) cases[[length(cases) + 1L]] <<- list(routine, args)
for (i in seq_len(per_routine)) {
  n <- pick(lengths)
  y <- series(n, pick(0, 0, 0.05, 0.3))
  rw <- weights(n)
  use_rw <- length(rw) > 0
  if (!use_rw) rw <- numeric(0)
  add("loess_fit_cpp", list(x = sample(c(runif(n, -5, 20), 3, NaN), n, replace = TRUE),
                            y = y, rw = if (length(rw) == n) rw else numeric(0),
                            target = runif(1, -5, 25), bandwidth = pick(0, -1, runif(2, 0.5, 15), 1e5),
                            degree = pick(0, 1, 1, 2), range = pick(0, 1, 10, 1e4, NaN)))
  left <- sample(-4:(n + 3), 1)
  add("local_regression_cpp", list(y = y, span = sample(0:(n + 5), 1), degree = pick(0, 1, 1),
                                   target = sample(-3:(n + 3), 1), left = left,
                                   right = left + sample(-2:(n + 2), 1), use_rw = use_rw,
                                   rw = rw))
  add("stl_full_smoother_cpp", list(y = y, span = pick(0, 1, 2, 3, 7, 13, 23, n - 1, n, n + 4),
                                    degree = pick(0, 1, 1), jump = pick(-1, 1, 2, 3, 7, n),
                                    use_rw = use_rw, rw = rw))
  p <- pick(periods, n + 2)
  add("cycle_subseries_cpp", list(y = y, period = p, start = sample(-60:(n + 60), 1),
                                  use_rw = use_rw, rw = rw))
  short <- n <= 600
  add("stl_subseries_smoother_frac_cpp",
      list(y = if (short) y else y[1:600], period = p,
           span = pick(0, 1, 2, 3, 4, 5, 7, 12, 35, 10 * n + 1), degree = pick(0, 1, 1, 2),
           jump = pick(-2, 1, 1, 2, 3, 10, n + 1),
           use_rw = use_rw, rw = if (short) rw else rw[seq_len(min(length(rw), 600))],
           n_ext = pick(0, 1, 2, ceiling(p), 60), leave_one_out = pick(TRUE, FALSE, FALSE)))
  if (n >= 1) {
    add("simple_moving_average_cpp", list(y = y, window = sample(1:n, 1)))
    add("fractional_moving_average_cpp",
        list(y = y, p = max(1, min(n, pick(runif(1, 1, n), floor(runif(1, 1, n)) + c(-3e-9, 5e-9, 0.5)))),
             frac_first = pick(TRUE, FALSE)))
  }
}
# stl_frac() fits: whole, exact fractional and inexact fractional periods, gaps,
# robust passes, degrees, jumps and "periodic".
fits <- list()
for (i in seq_len(max(20L, per_routine %/% 10L))) {
  p <- pick(7, 7.5, 12, 12 + 5e-9, 13.7, 52.18, 52.25, 365.25)
  n <- round(pick(2.5, 4, 10, 25) * p) + sample(0:3, 1)
  y <- 10 + 0.02 * seq_len(n) + 2 * sin(2 * pi * seq_len(n) / p) + rnorm(n, sd = 0.3)
  if (runif(1) < 0.3) y[sample(n, max(1, n %/% 20))] <- NA
  if (runif(1) < 0.1) y[10:(10 + ceiling(p))] <- NA
  a <- list(x = y, period = p, s.window = if (runif(1) < 0.3) "periodic" else pick(7, 11, 35),
            s.degree = pick(0, 1), t.degree = pick(0, 1, 1), robust = pick(TRUE, FALSE))
  if (runif(1) < 0.3) a$s.jump <- pick(1, 2, 5)
  if (runif(1) < 0.3) a$t.window <- pick(5, 21, 101)
  fits[[length(fits) + 1L]] <- a
}

run <- function(lib, cases, fits) {
  library(morvek, lib.loc = lib)
  ns <- asNamespace("morvek")
  out <- lapply(cases, function(cs) {
    tryCatch(do.call(get(cs[[1]], envir = ns), cs[[2]]),
             error = function(e) paste("error:", conditionMessage(e)))
  })
  fit_out <- lapply(fits, function(a) {
    tryCatch({
      f <- do.call(morvek::stl_frac, a)
      list(ts = unclass(f$time.series), weights = f$weights, period = f$period)
    }, error = function(e) paste("error:", conditionMessage(e)))
  })
  list(routines = out, fits = fit_out)
}
results <- lapply(libs, function(lib) {
  callr::r(run, list(lib, cases, fits), libpath = c(lib, .libPaths()))
})

routine_of <- vapply(cases, `[[`, "", 1)
same <- mapply(identical, results$old$routines, results$new$routines)
is_error <- function(v) is.character(v) && length(v) == 1 && startsWith(v, "error:")
errors <- vapply(results$old$routines, is_error, TRUE)
cat(sprintf("%-36s %6s %9s %7s\n", "routine", "calls", "identical", "errors"))
for (r in unique(routine_of)) {
  at <- routine_of == r
  cat(sprintf("%-36s %6d %9d %7d\n", r, sum(at), sum(same[at]), sum(errors[at])))
}
same_fit <- mapply(identical, results$old$fits, results$new$fits)
cat(sprintf("%-36s %6d %9d %7d\n", "stl_frac", length(fits), sum(same_fit),
            sum(vapply(results$old$fits, is_error, TRUE))))

# Fits whose values differ: how much, relative to the size of the series.
for (i in which(!same_fit)) {
  o <- results$old$fits[[i]]; nw <- results$new$fits[[i]]
  if (is.list(o) && is.list(nw)) {
    d <- max(abs(o$ts - nw$ts) / max(abs(fits[[i]]$x), na.rm = TRUE), na.rm = TRUE)
    cat(sprintf("stl_frac case %d (period %s, %d missing): max relative difference %.3g\n",
                i, format(fits[[i]]$period), sum(is.na(fits[[i]]$x)), d))
  } else {
    cat(sprintf("stl_frac case %d: %s / %s\n", i, format(o)[1], format(nw)[1]))
  }
}
bad <- which(!same)
if (nzchar(Sys.getenv("COMPARE_DUMP"))) saveRDS(list(cases = cases[bad], old = results$old$routines[bad], new = results$new$routines[bad]), Sys.getenv("COMPARE_DUMP"))
for (i in head(bad, 5)) {
  cat("differs:", routine_of[i], "\n")
  str(cases[[i]][[2]], vec.len = 3)
  o <- results$old$routines[[i]]; nw <- results$new$routines[[i]]
  if (is.numeric(o) && is.numeric(nw) && length(o) == length(nw)) {
    at <- which(!mapply(identical, o, nw))
    print(rbind(old = o[at], new = nw[at], at = at))
  }
}
for (v in unique(Filter(is_error, results$old$fits))) cat("stl_frac", v, "\n")
total <- length(same) + length(same_fit)
cat(sprintf("%d of %d calls identical\n", sum(same) + sum(same_fit), total))
quit(status = if (length(bad)) 1 else 0)
