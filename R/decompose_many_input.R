# The shapes decompose_many() accepts, turned into one form: `keys`, a data
# frame with one row per series; `series`, the series to fit (NULL where
# `problem` holds why a series cannot be fitted); and `time_column`, a
# function giving the times of the given series end to end, of the class of
# the input's times.

series_from_matrix <- function(x, key) {
  if (is.null(dim(x))) {
    if (!(is.numeric(x) || is.logical(x))) stop(not_series_message(), call. = FALSE)
    # One series, kept as it is.
    return(one_series_batch(list(x), 1L, key, shared_time_column(time_of(x))))
  }
  if (length(dim(x)) != 2L || !(is.numeric(x) || is.logical(x))) {
    stop(not_series_message(), call. = FALSE)
  }
  count <- ncol(x)
  names <- colnames(x)
  columns <- if (is.ts(x)) {
    # Attributes set directly: x[, j] costs a call of ts() per column.
    values <- unclass(x)
    tsp_x <- tsp(x)
    lapply(seq_len(count), function(j) structure(values[, j], tsp = tsp_x, class = "ts"))
  } else if (is.null(oldClass(x))) {
    lapply(seq_len(count), function(j) x[, j])
  } else {
    lapply(seq_len(count), function(j) x[, j, drop = TRUE])
  }
  names(columns) <- NULL
  time <- if (is.ts(x)) as.numeric(stats::time(x)) else time_of(x)
  one_series_batch(columns, if (is.null(names)) seq_len(count) else names, key,
                   shared_time_column(time))
}

# The time column of series that all have the times `time`.
shared_time_column <- function(time) {
  restore <- time_restorer(time)
  time <- as.double(unclass(time))
  function(at) restore(rep(time, length(at)))
}

series_from_list <- function(x, key) {
  labels <- names(x)
  series <- x
  names(series) <- NULL
  # The times are worked out when first asked for, which is after the series
  # have gone to the workers.
  column <- NULL
  time_column <- function(at) {
    if (is.null(column)) column <<- list_time_column(x)
    column(at)
  }
  one_series_batch(series, if (is.null(labels)) seq_along(x) else labels, key, time_column)
}

# The time column of series of a list, from the times of each.
list_time_column <- function(x) {
  base <- time_bases(x)
  own <- which(base == seq_along(x))
  own_times <- lapply(x[own], time_of)
  templates <- lapply(own_times, time_attributes)
  # Times of different classes cannot share one column: plain numbers then.
  same <- all(vapply(templates, identical, TRUE, templates[[1L]]))
  restore <- if (length(own) && same) time_restorer(own_times[[1L]]) else as.double
  own_times <- lapply(own_times, function(t) as.double(unclass(t)))
  times <- own_times[match(base, own)]
  function(at) restore(unlist(times[at], use.names = FALSE))
}

one_series_batch <- function(series, labels, key, time_column) {
  keys <- structure(list(labels), names = key,
                    row.names = c(NA_integer_, -length(labels)), class = "data.frame")
  list(keys = keys, series = series, time_column = time_column,
       problem = rep(NA_character_, length(series)))
}

not_series_message <- function() {
  "x must be a matrix, a multivariate time series, a list of series or a data frame"
}

# The times of one series: those of a time series or zoo object, otherwise
# 1, 2, ...
time_of <- function(s) {
  if (is.ts(s)) return(as.numeric(stats::time(s)))
  if (inherits(s, "zoo")) return(stats::time(s))
  seq_len(NROW(s))
}

# For each series of a list, the first series with the same time base, whose
# times it can share: time() costs as much as fitting a short series, and the
# series of a batch often share one base (as the columns of a matrix do). A
# time base is a tsp (start, end and frequency fix the length); other series
# keep their own.
time_bases <- function(series) {
  is_ts <- vapply(series, inherits, NA, what = "ts")
  bases <- rep(NA_character_, length(series))
  if (any(is_ts)) {
    tsps <- matrix(unlist(lapply(series[is_ts], attr, "tsp")), nrow = 3L)
    bases[is_ts] <- sprintf("%a %a %a", tsps[1L, ], tsps[2L, ], tsps[3L, ])
  }
  first <- match(bases, bases)
  first[!is_ts] <- which(!is_ts)
  first
}

time_attributes <- function(t) {
  a <- attributes(t)
  # xts marks its index with tclass, and a time zone even on dates.
  a[c("names", "dim", "dimnames", "tsp", "tclass")] <- NULL
  if (inherits(t, "Date")) a$tzone <- NULL
  c(a, list(integer = is.integer(t)))
}

# A function that gives plain numbers the class and attributes of `t`.
time_restorer <- function(t) {
  a <- time_attributes(t)
  integer <- a$integer
  a$integer <- NULL
  # Times built from integer times and steps are whole numbers, exactly.
  function(v) {
    if (integer && !is.integer(v)) v <- as.integer(v)
    # One at a time: attributes<- copies the whole column.
    for (name in names(a)) attr(v, name) <- a[[name]]
    v
  }
}

series_from_frame <- function(x, key, index, value, reserved) {
  if (!is.null(key)) {
    if (!is.character(key) || anyNA(key) || !all(key %in% names(x))) {
      stop("key must name columns of x, or be NULL", call. = FALSE)
    }
    if (any(key %in% reserved)) {
      stop("key must not name a column of the result: ",
           paste(intersect(key, reserved), collapse = ", "), call. = FALSE)
    }
  }
  if (!is.character(index) || length(index) != 1L || !index %in% names(x)) {
    stop("index must name one column of x", call. = FALSE)
  }
  if (!is.character(value) || length(value) != 1L || !value %in% names(x)) {
    stop("value must name one column of x", call. = FALSE)
  }
  if (anyDuplicated(c(key, index, value))) {
    stop("key, index and value must name different columns", call. = FALSE)
  }
  t <- x[[index]]
  if (inherits(t, "POSIXlt")) t <- as.POSIXct(t)
  if (!typeof(t) %in% c("double", "integer") || is.factor(t)) {
    stop("index must name a column of numbers, dates or date-times", call. = FALSE)
  }
  v <- x[[value]]
  if (!(is.numeric(v) || is.logical(v)) || is.object(v)) {
    stop("value must name a numeric column", call. = FALSE)
  }

  n <- nrow(x)
  g <- group_ids(lapply(key, function(k) x[[k]]), n)
  count <- if (n) max(g) else 0L
  first <- match(seq_len(count), g)
  keys <- structure(lapply(key, function(k) x[[k]][first]), names = key,
                    row.names = c(NA_integer_, -count), class = "data.frame")

  u <- as.double(unclass(t))
  problem <- rep(NA_character_, count)
  problem[unique(g[!is.finite(u)])] <- "index holds missing or infinite times"
  use <- which(is.na(problem[g]))
  date_like <- inherits(t, c("Date", "yearmonth", "yearquarter"))
  grid <- time_grid(u[use], g[use], count, date_like)
  problem[is.na(problem)] <- grid$problem[is.na(problem)]

  # Each series gets its stretch of one long vector, in which a row lands at
  # its position on the grid; positions without a row stay missing.
  fitted <- which(is.na(problem))
  keep <- is.na(problem[g[use]])
  rows <- use[keep]
  sizes <- grid$len[fitted]
  at <- c(0, cumsum(sizes))[match(g[rows], fitted)] + grid$pos[keep]
  y <- rep(NA_real_, sum(sizes))
  y[at] <- as.double(v[rows])
  times <- grid$times(fitted, sizes)
  times[at] <- u[rows]
  slot <- factor(rep(seq_along(fitted), sizes), levels = seq_along(fitted))
  series <- vector("list", count)
  series[fitted] <- unname(split(y, slot))
  restore <- time_restorer(t)
  # The times of all the fitted series are `times` as it is.
  first <- rep(NA_real_, count)
  first[fitted] <- cumsum(as.double(sizes)) - sizes
  series_size <- integer(count)
  series_size[fitted] <- sizes
  time_column <- function(at) {
    if (identical(as.double(at), as.double(fitted))) return(restore(times))
    restore(times[sequence(series_size[at], from = first[at] + 1)])
  }
  list(keys = keys, series = series, time_column = time_column, problem = problem)
}

# Positions of times on the batch's grid: per row its position in its series
# (`pos`, from 1), per series its length (`len`) and any problem, and a
# function giving the time numbers of every position of given series. The
# step is the lower median over series of their smallest gap, so that one odd
# series cannot set the grid of all the others.
time_grid <- function(u, g, count, date_like) {
  problem <- rep(NA_character_, count)
  months <- date_like && length(u) > 0L && on_month_grid(u)
  day <- if (months) month_day(u)
  w <- if (months) month_number(u) else u
  o <- order(g, w)
  gs <- g[o]
  ws <- w[o]
  same <- gs[-1L] == gs[-length(gs)]
  gaps <- (ws[-1L] - ws[-length(ws)])[same]
  gap_group <- gs[-1L][same]
  problem[unique(gap_group[gaps == 0])] <- "index holds repeated times"
  positive <- gaps > 0
  smallest <- as.vector(tapply(gaps[positive], gap_group[positive], min))
  step <- if (length(smallest)) sort(smallest)[ceiling(length(smallest) / 2)] else 1
  start <- rep(NA_real_, count)
  firsts <- !duplicated(gs)
  start[gs[firsts]] <- ws[firsts]
  k <- (w - start[g]) / step
  pos <- round(k)
  off <- unique(g[abs(k - pos) > 1e-6])
  problem[off[is.na(problem[off])]] <- sprintf(
    "index holds times that are not whole steps of %s from the first",
    if (months) sprintf("%g months", step) else format(step, digits = 15))
  len <- as.vector(tapply(pos, factor(g, levels = seq_len(count)), max)) + 1
  long <- which(len > .Machine$integer.max & is.na(problem))
  problem[long] <- "index spans more steps than a series can hold"
  times <- function(groups, sizes) {
    at <- sequence(sizes) - 1
    numbers <- rep(start[groups], sizes) + at * step
    if (months) month_dates(numbers, day) else numbers
  }
  list(pos = pos + 1, len = len, problem = problem, times = times)
}

as_date <- function(u) as.Date(u, origin = "1970-01-01")

# Dates that all share one day of the month, or are all month ends, are on a
# grid of months.
on_month_grid <- function(u) {
  length(unique(as.POSIXlt(as_date(u))$mday)) == 1L ||
    all(as.POSIXlt(as_date(u + 1))$mday == 1L)
}

# The shared day of the month, or NA for month ends.
month_day <- function(u) {
  days <- unique(as.POSIXlt(as_date(u))$mday)
  if (length(days) == 1L) days else NA_integer_
}

month_number <- function(u) {
  lt <- as.POSIXlt(as_date(u))
  (lt$year + 1900) * 12 + lt$mon
}

# Day numbers of months given by month number, on `day` (clamped to the
# month's length) or on the last day when `day` is NA.
month_dates <- function(m, day) {
  if (!length(m)) return(numeric(0))
  lowest <- min(m)
  span <- lowest:(max(m) + 1)
  firsts <- as.double(as.Date(sprintf("%04d-%02d-01", span %/% 12, span %% 12 + 1)))
  first <- firsts[m - lowest + 1]
  last <- firsts[m - lowest + 2] - 1
  if (is.na(day)) last else pmin(first + day - 1, last)
}

# Group numbers 1, 2, ... in the order the keys first appear.
group_ids <- function(columns, n) {
  if (!length(columns)) return(rep(1L, n))
  codes <- lapply(columns, function(k) match(k, unique(k)))
  if (length(codes) == 1L) return(codes[[1L]])
  joined <- do.call(paste, c(codes, sep = "\r"))
  match(joined, unique(joined))
}

# Checks of decompose_many()'s own arguments, one message each.

# The period(s) of a time series, or of the series of a list when they all
# share them.
default_periods <- function(x) {
  of <- function(s) {
    if (!is.null(attr(s, "msts"))) attr(s, "msts") else if (is.ts(s)) frequency(s)
  }
  found <- if (is.data.frame(x)) {
    list(NULL)
  } else if (is.list(x)) {
    # attr() and unique() rather than a function call per series.
    marks <- unique(lapply(x, attr, "msts"))
    if (length(marks) == 1L && !is.null(marks[[1L]])) {
      marks
    } else if (length(x) && all(vapply(x, inherits, NA, what = "ts"))) {
      tsps <- unlist(lapply(x, attr, "tsp"), use.names = FALSE)
      if (length(tsps) == 3L * length(x)) as.list(unique(tsps[c(FALSE, FALSE, TRUE)])) else list(NULL)
    } else {
      list(NULL)
    }
  } else {
    list(of(x))
  }
  if (length(found) != 1L || is.null(found[[1L]])) {
    stop("periods must be given: x is not a time series, nor a list of time ",
         "series that share one frequency", call. = FALSE)
  }
  found[[1L]]
}

check_batch_periods <- function(periods) {
  if (!is.numeric(periods) || !length(periods) || anyNA(periods) ||
      !all(is.finite(periods)) || any(periods < 2)) {
    stop("periods must be finite numbers of at least 2", call. = FALSE)
  }
  if (anyDuplicated(periods)) stop("periods must not repeat", call. = FALSE)
  as.double(periods)
}

# Settings go to every fit, so a misspelt one would otherwise fail every
# series alike, or be swallowed by a `...` further down.
check_settings <- function(settings, periods) {
  labels <- names(settings)
  if (length(settings) && (is.null(labels) || !all(nzchar(labels)))) {
    stop("the settings in ... must be named", call. = FALSE)
  }
  if (anyDuplicated(labels)) stop("the settings in ... must not repeat", call. = FALSE)
  if (length(periods) > 1L) {
    target <- "mstl_frac() or stl_frac()"
    allowed <- c(names(formals(mstl_frac)), names(formals(stl_frac)))
    # mstl_frac() keeps missing values itself and refuses na.action.
    allowed <- setdiff(allowed, c("x", "periods", "period", "na.action", "..."))
  } else {
    target <- "stl_frac()"
    allowed <- setdiff(names(formals(stl_frac)), c("x", "period"))
  }
  unknown <- setdiff(labels, allowed)
  if (length(unknown)) {
    stop(sprintf("unknown settings in ...: %s; settings are arguments of %s",
                 paste(unknown, collapse = ", "), target), call. = FALSE)
  }
  if (length(periods) == 1L && !"s.window" %in% labels) {
    stop("s.window must be given: \"periodic\" or a positive number", call. = FALSE)
  }
}

check_key_name <- function(key, reserved) {
  if (!is.character(key) || length(key) != 1L || is.na(key) || !nzchar(key)) {
    stop("key must be the name of the key column: one string", call. = FALSE)
  }
  if (key %in% reserved) {
    stop("key must not be the name of another column of the result: ", key,
         call. = FALSE)
  }
}
