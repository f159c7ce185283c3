# The matrix and list shapes of decompose_many(), and the checks of its own
# arguments. Every shape becomes a batch (the long data frame's is built in
# R/batch_frame.R):
#   keys         a data frame with one row per series: the key column(s);
#   series       the series to fit, one element each (NULL where `problem`
#                already says why a series cannot be fitted);
#   problem      NA, or the message of a series that fails before any fit;
#   columns      function(at, sizes): the columns of the rows of series `at`
#                (of `sizes` rows each), end to end: the key column(s), the
#                times, of the class of the input's times, and the data, as
#                doubles; NULL when the data of those series are not numbers.

series_from_matrix <- function(x, key) {
  if (is.null(dim(x))) {
    if (!(is.numeric(x) || is.logical(x))) stop(not_series_message(), call. = FALSE)
    # One series, kept as it is.
    return(batch_of(list(x), 1L, key, shared_time_column(time_of(x))))
  }
  if (length(dim(x)) != 2L || !(is.numeric(x) || is.logical(x))) {
    stop(not_series_message(), call. = FALSE)
  }
  count <- ncol(x)
  labels <- colnames(x)
  check_labels(labels, "columns")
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
  batch_of(columns, if (is.null(labels)) seq_len(count) else labels, key,
           shared_time_column(time))
}

series_from_list <- function(x, key) {
  labels <- names(x)
  check_labels(labels, "elements")
  series <- x
  names(series) <- NULL
  batch_of(series, if (is.null(labels)) seq_along(x) else labels, key, list_time_column(x))
}

# A batch of series given one by one: the data are their values as the fits
# read them. The columns are NULL when a series is not numbers (it cannot
# have been fitted, and leaves no rows).
batch_of <- function(series, labels, key, time_column) {
  keys <- structure(list(labels), names = key,
                    row.names = c(NA_integer_, -length(labels)), class = "data.frame")
  columns <- function(at, sizes) {
    data <- unlist(series[at], use.names = FALSE)
    if (!is.null(data) && !is.numeric(data) && !is.logical(data)) return(NULL)
    list(repeat_key(labels, at, sizes), time_column(at), as.double(data))
  }
  list(keys = keys, series = series, problem = rep(NA_character_, length(series)),
       columns = columns)
}

# Keys name one series each: names that repeat, or are missing, would make
# series that cannot be told apart in the result.
check_labels <- function(labels, what) {
  if (is.null(labels)) return(invisible())
  unnamed <- which(is.na(labels) | !nzchar(labels))
  if (length(unnamed)) {
    stop(sprintf("x has %s without a name (%s); name every series, or none",
                 what, paste(utils::head(unnamed, 5L), collapse = ", ")), call. = FALSE)
  }
  repeated <- unique(labels[duplicated(labels)])
  if (length(repeated)) {
    stop(sprintf("x has several %s named %s; the names of the series must be unique",
                 what, paste(dQuote(utils::head(repeated, 5L), FALSE), collapse = ", ")),
         call. = FALSE)
  }
}

not_series_message <- function() {
  "x must be a matrix, a multivariate time series, a list of series or a data frame"
}

# The time column of series that all have the times `time`.
shared_time_column <- function(time) {
  restore <- time_restorer(time)
  time <- as.double(unclass(time))
  function(at) restore(rep(time, length(at)))
}

# The time column of the series of a list, from the times of each. Series
# that share a time base share the times worked out for the first of them:
# time() costs as much as fitting a short series. The times are worked out
# when first asked for.
list_time_column <- function(x) {
  function(at) {
    base <- time_bases(x[at])
    own <- which(base == seq_along(at))
    own_times <- lapply(x[at[own]], time_of)
    templates <- lapply(own_times, time_attributes)
    # Times of different classes cannot share one column: plain numbers then.
    same <- all(vapply(templates, identical, TRUE, templates[[1L]]))
    restore <- if (length(own) && same) time_restorer(own_times[[1L]]) else as.double
    own_times <- lapply(own_times, function(t) as.double(unclass(t)))
    restore(unlist(own_times[match(base, own)], use.names = FALSE))
  }
}

# The times of one series: those of a time series or zoo object, otherwise
# 1, 2, ...
time_of <- function(s) {
  if (is.ts(s)) return(as.numeric(stats::time(s)))
  if (inherits(s, "zoo")) return(stats::time(s))
  seq_len(NROW(s))
}

# For each series, the first series with the same time base. A time base is
# a tsp (start, end and frequency fix the length); other series keep their
# own.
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

# Column names of the seasonal components: one period gives stl's name,
# several give mstl's names in lower case.
seasonal_names <- function(periods) {
  if (length(periods) == 1L) return("seasonal")
  make.unique(paste0("seasonal", round(sort(periods), 2)))
}
