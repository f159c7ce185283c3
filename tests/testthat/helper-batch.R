# Fixtures for the decompose_many() tests: ragged series with gaps, and the
# components of one stl_frac() call per series, stacked as decompose_many()
# should stack them.

# Series of the given lengths at a possibly fractional period, each with a few
# missing values (as the gaps of a long data frame become).
batch_fixture <- function(lengths, period, seed = 1) {
  lapply(seq_along(lengths), function(i) {
    y <- generated_series(lengths[[i]], period, seed = seed + i)$y
    y[seq(7L + i, lengths[[i]] - 1L, by = 23L)] <- NA
    y
  })
}

# The columns decompose_many() should give for these series, from one
# stl_frac() call each; failing series (NULL in `series`) are left out.
one_at_a_time <- function(series, period, ...) {
  parts <- lapply(series, function(y) {
    if (is.null(y)) return(NULL)
    fit <- stl_frac(y, period = period, ...)
    comps <- unclass(fit$time.series)
    list(data = as.double(y), trend = as.numeric(comps[, "trend"]),
         seasonal = as.numeric(comps[, "seasonal"]),
         remainder = as.numeric(comps[, "remainder"]),
         weight = as.numeric(fit$weights))
  })
  columns <- c("data", "trend", "seasonal", "remainder", "weight")
  stats::setNames(lapply(columns, function(column) {
    unlist(lapply(parts, `[[`, column), use.names = FALSE)
  }), columns)
}

# The same for several periods, from one mstl_frac() call per series: a period
# that mstl_frac() drops for a series leaves its column NA there.
one_at_a_time_mstl <- function(series, periods, ...) {
  sorted <- sort(periods)
  seasonal <- paste0("seasonal", round(sorted, 2))
  parts <- lapply(series, function(y) {
    if (is.null(y)) return(NULL)
    fit <- mstl_frac(y, periods = periods, ...)
    m <- unclass(fit)
    out <- list(data = as.numeric(m[, "Data"]), trend = as.numeric(m[, "Trend"]))
    for (k in seq_along(sorted)) {
      name <- paste0("Seasonal", round(sorted[k], 2))
      out[[seasonal[k]]] <- if (name %in% colnames(m)) as.numeric(m[, name])
                            else rep(NA_real_, nrow(m))
    }
    c(out, list(remainder = as.numeric(m[, "Remainder"]),
                weight = rep(NA_real_, nrow(m))))
  })
  columns <- c("data", "trend", seasonal, "remainder", "weight")
  stats::setNames(lapply(columns, function(column) {
    unlist(lapply(parts, `[[`, column), use.names = FALSE)
  }), columns)
}

# Checks a result against the expected key column(s) (one value per series,
# NULL for series that fail), times and components.
expect_batch <- function(out, keys, times, expected, label) {
  fitted <- !vapply(times, is.null, TRUE)
  sizes <- lengths(times[fitted])
  expect_identical(names(out), c(names(keys), "time", names(expected)), label = label)
  for (k in names(keys)) {
    expect_identical(out[[k]], rep(keys[[k]][fitted], sizes),
                     label = paste(label, k))
  }
  expect_identical(out$time, do.call(c, unname(times[fitted])), label = paste(label, "time"))
  for (column in names(expected)) {
    expect_identical(out[[column]], expected[[column]], label = paste(label, column))
  }
}

# Runs `code` with a future plan and restores the previous one.
with_plan <- function(strategy, code, ...) {
  old <- future::plan(strategy, ...)
  on.exit(future::plan(old), add = TRUE)
  code
}

# The warnings and messages that `code` raises, and its value.
collect_warnings <- function(code) {
  warnings <- messages <- character(0)
  value <- withCallingHandlers(code, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  }, message = function(m) {
    messages <<- c(messages, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  list(value = value, warnings = warnings, messages = messages)
}
