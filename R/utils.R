# Argument checks of stl_frac(). Each helper raises one message naming the
# argument and returns nothing; they run once, before any fitting.

is_number <- function(value) {
  is.numeric(value) && length(value) == 1L && !is.na(value)
}

check_series <- function(x) {
  if (!(is.numeric(x) || is.logical(x)) || NCOL(x) != 1L || is.data.frame(x)) {
    stop("x must be a numeric vector or a univariate time series", call. = FALSE)
  }
}

check_period <- function(period) {
  if (!is_number(period) || !is.finite(period) || period < 2) {
    stop("period must be a finite number of at least 2", call. = FALSE)
  }
}

check_two_periods <- function(n, period) {
  if (n < 2 * period) {
    stop("x must hold at least two full periods (2 * period observations)",
         call. = FALSE)
  }
}

check_observed <- function(x) {
  if (all(is.na(x))) {
    stop("x must have at least one non-missing value", call. = FALSE)
  }
}

check_s_window <- function(s.window) {
  if (missing(s.window)) {
    stop("s.window must be given: \"periodic\", \"cv\" or a positive number",
         call. = FALSE)
  }
  if (is.character(s.window)) {
    if (length(s.window) != 1L ||
        (is.na(pmatch(s.window, "periodic")) && !identical(s.window, "cv"))) {
      stop("s.window must be \"periodic\", \"cv\" or a positive number",
           call. = FALSE)
    }
  } else {
    check_positive(s.window, "s.window")
  }
}

# Windows and jumps are truncated to integers as stats::stl does, so they must
# fit in one.
check_positive <- function(value, name) {
  if (!is_number(value) || value <= 0 || value > .Machine$integer.max) {
    stop(sprintf("%s must be a positive number", name), call. = FALSE)
  }
}

check_degree <- function(value, name) {
  if (!is_number(value) || !(value %in% c(0, 1))) {
    stop(sprintf("%s must be 0 or 1", name), call. = FALSE)
  }
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop(sprintf("%s must be TRUE or FALSE", name), call. = FALSE)
  }
}

check_count <- function(value, name, lowest) {
  if (!is_number(value) || value != round(value) || value < lowest ||
      value > .Machine$integer.max) {
    stop(sprintf("%s must be a whole number of at least %d", name, lowest),
         call. = FALSE)
  }
}

# The odd window of at least 3 that the smoothers use for a given span.
odd_window <- function(span) {
  span <- max(3L, as.integer(span))
  if (span %% 2L == 0L) span + 1L else span
}

# stats::stl's rounding of a default window: nearest whole number, made odd.
next_odd <- function(value) {
  value <- round(value)
  if (value %% 2 == 0) value + 1 else value
}
