# Argument checks of stl_frac(). Each helper raises one message naming the
# argument and returns nothing; they run once, before any fitting. They are
# written with primitives only: on a short series the checks would otherwise
# cost as much as the fit.

# The largest value that as.integer() keeps.
int_max <- 2147483647

is_number <- function(value) {
  is.numeric(value) && length(value) == 1L && !is.na(value)
}

# `caller` names the function in the message for a data frame, which holds
# series in columns and goes to decompose_many().
check_series <- function(x, caller) {
  if (is.data.frame(x)) {
    stop(sprintf(paste("x must be one series, not a data frame: %s takes a",
                       "numeric vector or a univariate ts, zoo or xts object. For",
                       "a data frame of series (one row per observation), use",
                       "decompose_many(x, key = , index = , value = ), or pass",
                       "one column"), caller), call. = FALSE)
  }
  d <- dim(x)
  if (!(is.numeric(x) || is.logical(x)) || length(d) > 2L ||
      (length(d) == 2L && d[2L] != 1L)) {
    stop("x must be a numeric vector or a univariate time series (ts, zoo or xts)",
         call. = FALSE)
  }
}

check_period <- function(period) {
  if (is.numeric(period) && length(period) > 1L) {
    stop("period must be one number: stl_frac() takes one seasonal period; ",
         "use mstl_frac() for several", call. = FALSE)
  }
  if (!is.numeric(period) || length(period) != 1L || !is.finite(period) ||
      period < 2) {
    stop(sprintf("period must be a finite number of at least 2, not %s",
                 shown_value(period)), call. = FALSE)
  }
}

check_two_periods <- function(n, period) {
  if (n < 2 * period) {
    stop(sprintf(paste("x must hold at least two full periods (2 * period",
                       "observations): it holds %d, and the period is %s"),
                 n, format(period, digits = 15)), call. = FALSE)
  }
}

check_observed <- function(x) {
  if (anyNA(x) && all(is.na(x))) {
    stop("x must have at least one non-missing value", call. = FALSE)
  }
}

# Infinite values would turn into NaN in every fit that reaches them. `kept`
# maps positions of the fitted values back to those of x. The sum is a cheap
# first test: it is finite whenever every value is.
check_values <- function(y, kept) {
  check_observed(y)
  if (is.finite(sum(y, na.rm = TRUE))) return(invisible())
  at <- which(is.infinite(y))[1L]
  if (is.na(at)) return(invisible())
  value <- if (y[at] > 0) "Inf" else "-Inf"
  if (!is.null(kept)) at <- kept[at]
  stop(sprintf("x must not hold infinite values: x[%d] is %s", at, value),
       call. = FALSE)
}

# The kind of seasonal window: "window" for a span, else the keyword that
# s.window abbreviates.
check_s_window <- function(s.window) {
  if (missing(s.window)) {
    stop("s.window must be given: \"periodic\", \"cv\" or a positive number",
         call. = FALSE)
  }
  if (is.character(s.window)) {
    # "periodic" may be abbreviated, as stats::stl allows; "cv" is matched whole.
    kind <- if (length(s.window) == 1L) {
      if (identical(s.window, "cv")) "cv" else "periodic"[pmatch(s.window, "periodic")]
    }
    if (length(kind) != 1L || is.na(kind)) {
      stop("s.window must be \"periodic\", \"cv\" or a positive number",
           call. = FALSE)
    }
    return(kind)
  }
  check_positive(s.window, "s.window")
  "window"
}

# Windows and jumps are truncated to integers as stats::stl does, so they must
# fit in one.
check_positive <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value <= 0 ||
      value > int_max) {
    stop(sprintf("%s must be a positive number, not %s", name, shown_value(value)),
         call. = FALSE)
  }
}

check_degree <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      (value != 0 && value != 1)) {
    stop(sprintf("%s must be 0 or 1, not %s", name, shown_value(value)), call. = FALSE)
  }
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop(sprintf("%s must be TRUE or FALSE, not %s", name, shown_value(value)),
         call. = FALSE)
  }
}

check_count <- function(value, name, lowest) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      value != round(value) || value < lowest || value > int_max) {
    stop(sprintf("%s must be a whole number of at least %d, not %s", name, lowest,
                 shown_value(value)), call. = FALSE)
  }
}

# A short description of a value for a message: the value itself when it
# is one number or string, else what it is.
shown_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (!is.atomic(value)) return(paste("a", class(value)[1L]))
  if (length(value) != 1L) return(sprintf("%d values", length(value)))
  if (is.character(value)) return(encodeString(value, quote = "\""))
  format(value, digits = 15)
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

# A position of a cycle is formed as k * period; one this close to a whole
# number is that number, as the compiled routines snap positions and periods
# (a test ties the two together).
snap_tolerance <- 1e-8

snap_whole <- function(v) {
  whole <- round(v)
  near <- !is.na(v) & abs(v - whole) < snap_tolerance
  v[near] <- whole[near]
  v
}

# The values of s at positions that may fall between its elements, by linear
# interpolation between the two around them, as the fits sample a subseries; a
# whole position reads its element as it is, so a missing neighbour does not
# spoil it. NA where a position lies outside 1..length(s).
value_at <- function(s, position) {
  position <- snap_whole(position)
  below <- floor(position)
  frac <- position - below
  inside <- !is.na(position) & below >= 1 & below + (frac > 0) <= length(s)
  out <- rep(NA_real_, length(position))
  below <- below[inside]
  frac <- frac[inside]
  value <- s[below]
  between <- frac > 0
  value[between] <- (1 - frac[between]) * s[below[between]] +
    frac[between] * s[below[between] + 1L]
  out[inside] <- value
  out
}

# Names of seasonal components: the prefix and the period rounded to 2
# decimals, with as many more decimals as periods that would share a name
# need to differ ("Seasonal7", "Seasonal365.25"; "Seasonal100.001" beside
# "Seasonal100.004").
seasonal_column_names <- function(periods, prefix) {
  if (!length(periods)) return(character(0))
  digits <- 2L
  labels <- paste0(prefix, round(periods, digits))
  while (anyDuplicated(labels) && digits < 15L) {
    digits <- digits + 1L
    clash <- labels %in% labels[duplicated(labels)]
    labels[clash] <- paste0(prefix, round(periods[clash], digits))
  }
  labels
}

# Two periods within a rounding of each other (those whose names would
# coincide) decompose into two seasonal components only where their cycles
# part within the series: n * (1/p - 1/q) is how many cycles one gains on
# the other over n observations. Below one, every cycle subseries of the one
# is nearly that of the other, and how the seasonal splits between them is
# arbitrary; such periods are refused.
check_separable <- function(periods, n) {
  if (length(periods) < 2L) return(invisible())
  p <- sort(periods)
  q <- p[-1L]
  p <- p[-length(p)]
  close <- which(round(p, 2) == round(q, 2) & n * (1 / p - 1 / q) < 1)
  if (length(close)) {
    i <- close[1L]
    stop(sprintf(paste("periods %s and %s are too close to tell apart in %d",
                       "observations: one gains %s of a cycle on the other over",
                       "the series; give one of them"),
                 format(p[i], digits = 15), format(q[i], digits = 15), n,
                 format(n * (1 / p[i] - 1 / q[i]), digits = 2)), call. = FALSE)
  }
}
