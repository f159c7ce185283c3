# Argument checks of mstl_frac(), each with one message naming the argument,
# and the periods it fits; they run once, before the passes over the periods.

check_periods <- function(periods) {
  if (!is.numeric(periods) || anyNA(periods) || any(!is.finite(periods)) ||
      any(periods < 1) || any(periods > 1 & periods < 2)) {
    bad <- if (is.numeric(periods)) {
      periods[is.na(periods) | !is.finite(periods) | periods < 1 | (periods > 1 & periods < 2)]
    }
    stop(sprintf(paste("periods must be finite numbers of at least 2 (or 1, for no",
                       "seasonal cycle), not %s"),
                 if (length(bad)) shown_value(bad[1L]) else shown_value(periods)),
         call. = FALSE)
  }
}

# The windows as a list, each a span, "periodic" (which may be abbreviated)
# or "cv".
check_s_windows <- function(s.window) {
  if (!length(s.window) ||
      !(is.atomic(s.window) || is.list(s.window))) {
    stop("s.window must hold one value, or one per period", call. = FALSE)
  }
  lapply(as.list(s.window), function(w) {
    kind <- check_s_window(w)
    if (kind == "window") w else kind
  })
}

check_lambda <- function(lambda) {
  if (is.null(lambda) || identical(lambda, "auto")) return(invisible())
  if (!is_number(lambda) || !is.finite(lambda)) {
    stop(sprintf("lambda must be NULL, \"auto\" or a finite number, not %s",
                 shown_value(lambda)), call. = FALSE)
  }
}

check_data <- function(data) {
  if (!length(data)) {
    stop("x must hold observations: it is empty", call. = FALSE)
  }
  check_values(data, NULL)
}

# The trend of a series without a period is smoothed through its observed
# values, of which it needs two.
check_trend_data <- function(y) {
  observed <- which(!is.na(y))
  if (length(observed) < 2L) {
    stop(sprintf(paste("x must hold at least two non-missing values to estimate",
                       "a trend: it holds one, x[%d], of %d"), observed, length(y)),
         call. = FALSE)
  }
}

# The settings that mstl_frac() passes on to every decomposition, checked
# once as stl_frac() checks them, with stl_frac()'s defaults. `given` keeps
# them as given, for the periods that go through stl_frac() itself.
stl_settings <- function(robust, ...) {
  given <- list(...)
  labels <- names(given)
  # Unnamed ones would land on whichever stl_frac() argument comes next.
  if (length(given) && (is.null(labels) || any(!nzchar(labels)))) {
    stop("arguments passed on to stl_frac() must be named", call. = FALSE)
  }
  taken <- intersect(labels, c("x", "period", "na.action"))
  if (length(taken)) {
    stop(sprintf(paste("%s cannot be passed to stl_frac() by mstl_frac:",
                       "periods are set by `periods`, and missing values are",
                       "kept and skipped"), taken[1L]), call. = FALSE)
  }
  unknown <- setdiff(labels, names(formals(stl_frac)))
  if (length(unknown)) {
    stop(sprintf("%s is not an argument of stl_frac(), to which mstl_frac() passes ...",
                 unknown[1L]), call. = FALSE)
  }
  if (anyDuplicated(labels)) {
    stop(sprintf("%s is given twice", labels[anyDuplicated(labels)]), call. = FALSE)
  }
  setting <- function(name, default) if (name %in% labels) given[[name]] else default
  out <- list(given = given, robust = robust,
              s.degree = setting("s.degree", 0), t.window = setting("t.window", NULL),
              t.degree = setting("t.degree", 1), l.window = setting("l.window", NULL))
  out$l.degree <- setting("l.degree", out$t.degree)
  for (name in c("s.degree", "t.degree", "l.degree")) check_degree(out[[name]], name)
  for (name in c("t.window", "l.window")) {
    if (!is.null(out[[name]])) check_positive(out[[name]], name)
  }
  for (name in intersect(c("s.jump", "t.jump", "l.jump"), labels)) {
    check_positive(given[[name]], name)
  }
  out$jumps <- list(s = setting("s.jump", NULL), t = setting("t.jump", NULL),
                    l = setting("l.jump", NULL))
  out$inner <- setting("inner", if (robust) 1 else 2)
  out$outer <- setting("outer", if (robust) 15 else 0)
  check_count(out$inner, "inner", 1L)
  check_count(out$outer, "outer", 0L)
  out
}

# Sorts the periods, pairs each with its seasonal window, drops the period 1
# (no cycle) and, with a warning, the periods that x holds no more than twice.
usable_periods <- function(periods, s.window, n) {
  s.window <- rep_len(as.list(s.window), length(periods))
  keep <- periods != 1
  ord <- order(periods[keep])
  periods <- as.double(periods[keep][ord])
  s.window <- s.window[keep][ord]
  if (anyDuplicated(periods)) {
    stop(sprintf("periods must not repeat a period: %s is given twice",
                 format(periods[anyDuplicated(periods)], digits = 15)), call. = FALSE)
  }
  too_long <- n <= 2 * periods
  if (any(too_long)) {
    warning(sprintf(
      "dropping period%s %s: x (%d observations) holds no more than two cycles",
      if (sum(too_long) > 1L) "s" else "", paste(periods[too_long], collapse = ", "),
      n), call. = FALSE)
  }
  list(periods = periods[!too_long], s.window = s.window[!too_long],
       asked = any(keep))
}
