# The decomposition itself, behind stl_frac() and mstl_frac(): the inner and
# outer loops of STL around the compiled smoothers, and the robustness
# weights between outer passes.

# The decomposition of checked values y at a checked period, with checked
# settings: s.window a span or "periodic"; t.window and l.window NULL for
# their defaults; `jumps` a list (s, t, l) of jumps, NULL for the default of
# a tenth of the window used, as stats::stl takes it. Returns the first
# components of a stl_frac() result: time.series (a plain matrix), weights,
# win, deg, jump, inner and outer.
stl_frac_fit <- function(y, period, s.window, s.degree, t.window, t.degree,
                         l.window, l.degree, jumps, inner, outer) {
  n <- length(y)
  periodic <- is.character(s.window)
  if (periodic) {
    s.window <- min(10 * n + 1, .Machine$integer.max)
    s.degree <- 0
  }
  if (is.null(t.window)) {
    # Below 1.5 the stats::stl formula divides by zero or turns negative.
    s_for_t <- if (s.window > 1.5) s.window else 3
    t.window <- next_odd(ceiling(1.5 * period / (1 - 1.5 / s_for_t)))
  }
  if (is.null(l.window)) l.window <- ceiling(period) + (ceiling(period) + 1) %% 2
  win <- c(s = odd_window(s.window), t = odd_window(t.window),
           l = odd_window(l.window))
  deg <- c(s = as.integer(s.degree), t = as.integer(t.degree),
           l = as.integer(l.degree))
  jump <- c(s = as.integer(if (is.null(jumps$s)) ceiling(s.window / 10) else jumps$s),
            t = as.integer(if (is.null(jumps$t)) ceiling(t.window / 10) else jumps$t),
            l = as.integer(if (is.null(jumps$l)) ceiling(l.window / 10) else jumps$l))
  inner <- as.integer(inner)
  outer <- as.integer(outer)

  fit <- stl_frac_loops(y, period, win, deg, jump, inner, outer)
  seasonal <- fit$seasonal
  if (periodic && period == round(period)) {
    seasonal <- cycle_means(seasonal, as.integer(period))
  }
  components <- c(seasonal, fit$trend, y - seasonal - fit$trend)
  dim(components) <- c(n, 3L)
  dimnames(components) <- list(NULL, c("seasonal", "trend", "remainder"))
  list(time.series = components, weights = fit$weights, win = win, deg = deg,
       jump = jump, inner = inner, outer = outer)
}

# The inner and outer loops of STL over already checked arguments. A level
# is taken off first and added back to the trend: the moving averages sum the
# series, and would lose digits of one far from zero. The smoothers are
# called through .Call itself: on a short series a call of a wrapper costs as
# much as the R work of a pass.
stl_frac_loops <- function(y, period, win, deg, jump, inner, outer) {
  n <- length(y)
  w <- as.integer(ceiling(period))
  has_na <- anyNA(y)
  missing_at <- if (has_na) which(is.na(y))
  level <- series_level(y, if (has_na) which(!is.na(y)))
  y <- y - level
  s_span <- win[[1L]]
  s_degree <- deg[[1L]]
  s_jump <- jump[[1L]]
  t_span <- win[[2L]]
  t_degree <- deg[[2L]]
  t_jump <- jump[[2L]]
  l_span <- win[[3L]]
  l_degree <- deg[[3L]]
  l_jump <- jump[[3L]]
  long_gap <- if (has_na) long_cycle_runs(n, period, missing_at, s_span)
  refill <- has_na && any(long_gap)
  # Stored once: R expands a compact sequence such as a:b afresh for each use.
  inside <- (w + 1L):(w + n) + 0L
  no_weights <- numeric(0)
  rw <- no_weights
  use_rw <- FALSE
  trend <- NULL
  for (pass in 0:outer) {
    for (it in seq_len(inner)) {
      # The smoothed cycle subseries, n_ext = w values beyond each end.
      smoothed <- .Call(`_morvek_stl_subseries_smoother_frac_cpp`,
                        if (is.null(trend)) y else y - trend, period, s_span,
                        s_degree, s_jump, use_rw, rw, w, FALSE)
      if (refill || has_na && anyNA(smoothed)) {
        low_of <- low_pass_fit(period, l_span, l_degree, l_jump)
        smoothed <- fill_cycle_gaps(smoothed, period, missing_at, low_of, long_gap)
      }
      low <- .Call(`_morvek_stl_full_smoother_cpp`, low_pass(smoothed, period),
                   l_span, l_degree, l_jump, FALSE, no_weights)
      seasonal <- smoothed[inside] - low
      deseasoned <- y - seasonal
      trend <- .Call(`_morvek_stl_full_smoother_cpp`, deseasoned, t_span,
                     t_degree, t_jump, use_rw, rw)
    }
    if (pass < outer) {
      rw <- robustness_weights(deseasoned, trend)
      if (has_na) rw[missing_at] <- 0
      use_rw <- TRUE
    }
  }
  if (!use_rw) {
    rw <- rep.int(1, n)
    if (has_na) rw[missing_at] <- 0
  }
  list(seasonal = seasonal, trend = trend + level, weights = rw)
}

# A typical value of the series: the median of its first, middle and last
# observed values. Any value from the bulk of the series brings it near zero;
# three guard against one outlier among them, and need no sort, which on a
# short series would cost a tenth of the fit.
series_level <- function(y, observed = NULL) {
  m <- if (is.null(observed)) length(y) else length(observed)
  at <- c(1L, middle_index(m), m)
  if (!is.null(observed)) at <- observed[at]
  a <- y[at[1L]]
  b <- y[at[2L]]
  max(min(a, b), min(max(a, b), y[at[3L]]))
}

# Bisquare weights of the residuals with scale h = 6 * median, cut-offs at
# 0.001 and 0.999 of it as in stats::stl: weight 0 where r > 0.999 h (a
# residual at exactly 0.999 h keeps its bisquare weight), 1 where r <=
# 0.001 h. Missing residuals are left out of the median. The cut-offs compare
# r with h rather than r / h, which is NaN where both are 0.
robustness_weights <- function(deseasoned, trend) {
  r <- abs(deseasoned - trend)
  h <- 6 * middle_value(if (anyNA(r)) r[!is.na(r)] else r)
  rw <- (1 - (r / h)^2)^2
  rw[r > 0.999 * h] <- 0
  rw[r <= 0.001 * h] <- 1
  rw
}

# The median of values without missing ones, as stats::median computes it but
# without its copies and checks. One partial sort places the lower middle
# value and leaves every value after it no smaller, so for an even count the
# upper middle value is the least of those (a second partial point would make
# the sort take about twice as long).
middle_value <- function(v) {
  m <- length(v)
  half <- middle_index(m)
  sorted <- sort.int(v, partial = half)
  if (m %% 2L == 1L) return(sorted[half])
  (sorted[half] + min(sorted[(half + 1L):m])) / 2
}

# The middle of 1..m, the lower of the two for an even m: ceiling(m / 2),
# formed without m + 1, which overflows an integer m of 2^31 - 1.
middle_index <- function(m) m %/% 2L + m %% 2L

# The mean of each position in the cycle, repeated along the series.
cycle_means <- function(seasonal, period) {
  n <- length(seasonal)
  cycles <- ceiling(n / period)
  by_position <- matrix(c(seasonal, rep(NA_real_, cycles * period - n)),
                        nrow = period)
  rep_len(rowMeans(by_position, na.rm = TRUE), n)
}
