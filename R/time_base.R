# The series that stl_frac() decomposes and the time base its components get
# back: a ts keeps its tsp, a zoo or xts object its class and index, and a
# plain vector is counted 1..n.

# A zoo or xts series on the full regular grid of its index (see
# regular_grid()): times missing from the index become missing
# observations, which the fits skip. Any other series is returned as it is.
on_full_grid <- function(x, what = "x") {
  if (!inherits(x, "zoo")) return(x)
  grid <- regular_grid(zoo::index(x), what = what)
  if (!grid$added) return(x)
  values <- rep(NA_real_, length(grid$times))
  values[grid$at] <- series_values(x)
  zoo_like(values, x, grid$times)
}

# Applies na.action as stats::stl does, to x as a ts. Returns the values to
# fit, the result of na.action (NULL when it was na.pass), `kept`, the
# positions of x those values occupy (NULL for all of them), and `pad`, true
# when na.exclude asks for the components at every position of x.
apply_na_action <- function(x, na.action) {
  if (identical(na.action, na.pass)) {
    return(list(y = series_values(x), acted = NULL, kept = NULL, pad = FALSE))
  }
  na.action <- tryCatch(match.fun(na.action), error = function(e) {
    stop("na.action must be a function, or the name of one", call. = FALSE)
  })
  before <- if (is.ts(x)) x else ts(series_values(x), frequency = zoo_frequency(x))
  acted <- na.action(before)
  if (!(is.numeric(acted) || is.logical(acted)) || NCOL(acted) != 1L ||
      is.data.frame(acted)) {
    stop("na.action must return a numeric univariate series", call. = FALSE)
  }
  kept <- kept_positions(before, acted)
  list(y = series_values(acted), acted = acted, kept = kept,
       pad = !is.null(kept) && inherits(attr(acted, "na.action"), "exclude"))
}

series_values <- function(x) {
  if (inherits(x, "zoo")) x <- zoo::coredata(x)
  as.double(x)
}

# The frequency a zoo object declares, or 1; only what na.action sees.
zoo_frequency <- function(x) {
  f <- if (inherits(x, "zoo")) stats::frequency(x)
  if (is.numeric(f) && length(f) == 1L && is.finite(f) && f > 0) f else 1
}

# Where the values that na.action returned sit in x: all positions when it
# kept the length; otherwise from the positions it reports having removed, or
# from the start time of the ts it returned. Only values at the ends may go:
# one removed inside would move every later observation in the cycle.
kept_positions <- function(before, acted) {
  n <- length(before)
  m <- NROW(acted)
  if (m == n) return(NULL)
  removed <- attr(acted, "na.action")
  kept <- NULL
  if (is.numeric(removed) && length(removed) == n - m &&
      all(removed >= 1 & removed <= n)) {
    kept <- seq_len(n)[-removed]
  } else if (is.ts(acted) && isTRUE(all.equal(frequency(acted), frequency(before)))) {
    offset <- round((tsp(acted)[1L] - tsp(before)[1L]) * frequency(before))
    if (offset >= 0 && offset + m <= n) kept <- offset + seq_len(m)
  }
  if (is.null(kept)) {
    stop(sprintf("na.action returned %d values of %d and did not say which it ", m, n),
         "removed, so they cannot be placed in the time of x", call. = FALSE)
  }
  if (m > 1L && any(kept[-1L] - kept[-m] != 1L)) {
    inside <- setdiff(seq.int(kept[1L], kept[m]), kept)[1L]
    stop(sprintf(paste("na.action removed x[%d], inside the series: the values",
                       "after it would move in the cycle. Use na.action = na.pass",
                       "(the default), which keeps missing values and skips them"),
                 inside), call. = FALSE)
  }
  kept
}

# Without `period`, the frequency of x, or of what na.action made of it when
# that is a ts with its own.
default_period <- function(x, acted) {
  periods <- attr(x, "msts")
  if (length(periods) > 1L) {
    stop(sprintf("x has %d seasonal periods (%s): stl_frac() takes one; ",
                 length(periods), paste(periods, collapse = ", ")),
         "use mstl_frac() for several, or give one as period", call. = FALSE)
  }
  f <- series_frequency(if (is.ts(acted)) acted else x)
  if (!is.numeric(f) || length(f) != 1L || is.na(f) || f == 1) {
    stop("a period is needed: x has no seasonal frequency, so give the ",
         "number of observations per cycle as period", call. = FALSE)
  }
  f
}

# frequency(x) without its dispatch, except for zoo objects, which have their
# own method.
series_frequency <- function(x) {
  if (inherits(x, "zoo")) return(frequency(x))
  tsp_x <- attr(x, "tsp")
  if (is.null(tsp_x)) 1 else tsp_x[3L]
}

# Puts the components (a matrix in res$time.series) and the weights into the
# time base of x.
in_time_base <- function(res, x, series) {
  kept <- series$kept
  if (series$pad) {
    n <- NROW(x)
    padded <- matrix(NA_real_, n, 3L, dimnames = dimnames(res$time.series))
    padded[kept, ] <- res$time.series
    res$time.series <- padded
    weights <- numeric(n)
    weights[kept] <- res$weights
    res$weights <- weights
    kept <- NULL
  }
  if (inherits(x, "zoo")) {
    index <- zoo::index(x)
    if (!is.null(kept)) index <- index[kept]
    res$time.series <- zoo_like(res$time.series, x, index)
    return(res)
  }
  tsp_x <- attr(x, "tsp")
  first <- if (is.null(kept)) 1 else kept[1L]
  res$time.series <- if (is.null(tsp_x)) {
    components_ts(res$time.series, first, 1)
  } else {
    components_ts(res$time.series, tsp_x[1L] + (first - 1) / tsp_x[3L], tsp_x[3L])
  }
  res
}

# What ts(components, start = start, frequency = frequency) gives, without
# its checks and copies, which cost as much as a short fit.
components_ts <- function(components, start, frequency) {
  attr(components, "tsp") <- c(start, start + (nrow(components) - 1L) / frequency,
                               frequency)
  class(components) <- mts_class
  components
}

# The class ts() gives a matrix in the R this package is installed for.
mts_class <- oldClass(ts(matrix(0, 2L, 2L)))

# Values (a vector or a matrix) as an object of the class of x, zoo or xts,
# over the times `index`.
zoo_like <- function(components, x, index) {
  if (inherits(x, "xts")) {
    return(xts::xts(components, order.by = index, tzone = xts::tzone(x)))
  }
  if (inherits(x, "zooreg")) {
    return(zoo::zoo(components, order.by = index, frequency = frequency(x)))
  }
  zoo::zoo(components, order.by = index)
}

# The components as a plain matrix, whatever the time base.
component_matrix <- function(fit) {
  ts_ <- fit$time.series
  m <- if (inherits(ts_, "zoo")) zoo::coredata(ts_) else unclass(ts_)
  attr(m, "tsp") <- NULL
  m
}
