# The long data frame shape of decompose_many(): one row per observation,
# key column(s), a time column and a value column, rows in any order. Each
# series is laid on a regular grid of times by frame_grid(); times absent
# from the data become missing observations. The batch has the fields
# described at the top of R/batch_input.R.

series_from_frame <- function(x, key, index, value, reserved) {
  check_frame_columns(x, key, index, value, reserved)
  t <- x[[index]]
  if (inherits(t, "POSIXlt")) t <- as.POSIXct(t)
  if (!typeof(t) %in% c("double", "integer") || is.factor(t)) {
    stop("index must name a column of numbers, dates or date-times", call. = FALSE)
  }
  v <- x[[value]]
  if (!(is.numeric(v) || is.logical(v)) || is.object(v)) {
    stop("value must name a numeric column", call. = FALSE)
  }

  group <- group_ids(lapply(key, function(k) x[[k]]), nrow(x))
  count <- if (length(group)) max(group) else 0L
  # A row of each series (its last), for its keys.
  row_of <- integer(count)
  row_of[group] <- seq_along(group)
  keys <- structure(lapply(key, function(k) x[[k]][row_of]), names = key,
                    row.names = c(NA_integer_, -count), class = "data.frame")

  grid <- frame_grid(t, group, count)
  sizes <- grid$sizes
  if (is.null(grid$position)) {
    # Every row is a slot of its series, and they come in order.
    y <- as.double(v)
    times <- grid$observed
  } else {
    # Each series has its stretch of one long vector of slots, in which a
    # row lands at its position on the grid; slots without a row stay
    # missing.
    ends <- cumsum(as.double(sizes))
    rows <- grid$rows
    slot <- (ends - sizes)[if (is.null(rows)) group else group[rows]] + grid$position
    y <- rep(NA_real_, sum(sizes))
    y[slot] <- as.double(if (is.null(rows)) v else v[rows])
    times <- grid$times(sizes)
    times[slot] <- grid$observed
  }
  # A factor made from its codes: factor() would sort and match them again.
  slots_of <- structure(rep.int(seq_len(count), sizes), levels = as.character(seq_len(count)),
                        class = "factor")
  series <- split(y, slots_of)
  names(series) <- NULL
  series[!is.na(grid$problem)] <- list(NULL)
  restore <- time_restorer(t)

  # The key, time and data columns of the rows of series `at`: when those
  # are all the rows of x, in order, the key and time columns are those of
  # x (unless x's times carry attributes that the result drops).
  columns <- function(at, at_sizes) {
    if (is.null(grid$position) && sum(at_sizes) == length(y)) {
      plain <- identical(attributes(t), attributes(restore(numeric(0))))
      return(c(lapply(key, function(k) x[[k]]), list(if (plain) t else restore(times), y)))
    }
    take <- if (sum(at_sizes) < length(y)) rep.int(seq_len(count) %in% at, sizes)
    pick <- function(column) if (is.null(take)) column else column[take]
    c(lapply(keys, repeat_key, at, at_sizes), list(restore(pick(times)), pick(y)))
  }
  list(keys = keys, series = series, problem = grid$problem, columns = columns)
}

check_frame_columns <- function(x, key, index, value, reserved) {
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
}

# Group numbers 1, 2, ... of the rows, in the order the keys first appear.
# Several key columns are combined code by code, so that no two keys can
# merge, whatever their values.
group_ids <- function(columns, n) {
  if (!length(columns)) return(rep(1L, n))
  ids <- NULL
  for (column in columns) {
    code <- if (is.factor(column)) as.integer(column) else column
    code <- match(code, unique(code))
    if (!is.null(ids)) {
      width <- max(code, 1L)
      joined <- if (max(ids, 1) * width < 2^53) (ids - 1) * width + code
                else paste(ids, code)
      code <- match(joined, unique(joined))
    }
    ids <- code
  }
  ids
}

# Lays the times of every series on the batch's grid: the step is the lower
# median over series of their smallest gap, so that one odd series cannot
# set the grid of all the others; each series runs from its first to its
# last time. Dates that all fall on one day of the month, or all on month
# ends, are counted in months. Returns, per series, `sizes` (0 for a series
# that cannot be laid out) and `problem` (NA, or why not); `rows`, the rows
# of the series laid out (NULL when that is every row), and for each of
# them its `position` from 1 in its series and its `observed` time number;
# and `times(sizes)`, the time numbers of every slot of series of `sizes`.
# When every row is a slot, in order, `position` and `times` are NULL.
frame_grid <- function(t, group, count) {
  observed <- as.double(unclass(t))
  problem <- rep(NA_character_, count)
  # A finite sum is the cheap sign that every time is finite.
  bad <- if (!is.finite(sum(observed))) !is.finite(observed)
  if (any(bad)) {
    problem[unique(group[bad])] <- "index holds missing or infinite times"
    use <- which(is.na(problem[group]))
    group <- group[use]
    observed <- observed[use]
  }
  months <- if (inherits(t, c("Date", "yearmonth", "yearquarter"))) dated_months(observed)
  w <- if (is.null(months)) observed else months$number
  if (is.null(bad) && in_one_step(group, w, count)) {
    return(list(sizes = tabulate(group, count), problem = problem, rows = NULL,
                position = NULL, observed = observed, times = NULL))
  }

  # Rows in order of series and time.
  o <- order(group, w)
  gs <- group[o]
  ws <- w[o]
  same <- after_first(gs) == before_last(gs)
  gaps <- (after_first(ws) - before_last(ws))[same]
  gap_group <- after_first(gs)[same]
  repeated <- unique(gap_group[gaps == 0])
  problem[repeated] <- "index holds repeated times"
  step <- batch_step(gaps, gap_group, count)

  firsts <- c(TRUE, !same)
  start <- rep(NA_real_, count)
  start[gs[firsts]] <- ws[firsts]
  lasts <- c(!same, TRUE)
  span <- rep(0, count)
  span[gs[lasts]] <- ws[lasts] - start[gs[lasts]]
  k <- (w - start[group]) / step
  position <- round(k)
  off <- unique(group[abs(k - position) > 1e-6])
  problem[off[is.na(problem[off])]] <- sprintf(
    "index holds times that are not whole steps of %s from the first",
    if (!is.null(months)) sprintf("%g months", step) else format(step, digits = 15))
  long <- which(round(span / step) + 1 > .Machine$integer.max & is.na(problem))
  problem[long] <- "index spans more steps than a series can hold"

  fine <- is.na(problem)
  sizes <- integer(count)
  sizes[fine] <- as.integer(round(span[fine] / step) + 1)
  rows <- if (any(bad)) use
  if (!all(fine)) {
    keep <- fine[group]
    rows <- if (is.null(rows)) which(keep) else rows[keep]
    position <- position[keep]
    observed <- observed[keep]
  }
  times <- function(sizes) {
    numbers <- rep.int(start, sizes) + (sequence(sizes) - 1) * step
    if (is.null(months)) numbers else month_dates(numbers, months$day)
  }
  list(sizes = sizes, problem = problem, rows = rows, position = position + 1,
       observed = observed, times = times)
}

# Whether the rows come series by series, each series in order of time,
# with every gap the same positive step: each row is then a slot of its
# series, as most long frames come.
in_one_step <- function(group, w, count) {
  m <- length(w)
  if (m < 2L || is.unsorted(group)) return(FALSE)
  ends <- cumsum(tabulate(group, count))
  gaps <- after_first(w) - before_last(w)
  within <- which(diff(c(0L, ends)) > 1L)
  if (!length(within)) return(FALSE)
  step <- gaps[[ends[within[[1L]]] - 1L]]
  # The gaps between one series and the next are not steps.
  gaps[ends[-count]] <- step
  step > 0 && all(gaps == step)
}

# x without its first, or its last, element; indexing by a sequence spares
# the mask of every element that a negative index builds.
after_first <- function(x) x[seq.int(2L, length.out = max(0L, length(x) - 1L))]
before_last <- function(x) x[seq_len(max(0L, length(x) - 1L))]

# The smallest gap of each series that has two distinct times, and their
# lower median; 1 when no series has two.
batch_step <- function(gaps, gap_group, count) {
  positive <- gaps > 0
  gaps <- gaps[positive]
  if (!length(gaps)) return(1)
  # All gaps equal is the usual case, and needs no gap per series.
  if (all(gaps == gaps[[1L]])) return(gaps[[1L]])
  by_series <- structure(gap_group[positive], levels = as.character(seq_len(count)),
                         class = "factor")
  smallest <- vapply(split(gaps, by_series), function(g) if (length(g)) min(g) else NA, 0)
  smallest <- sort(smallest)
  smallest[ceiling(length(smallest) / 2)]
}

# Month numbers of day numbers that all fall on one day of the month, or all
# on month ends, and that day (NA for month ends); NULL for other dates.
dated_months <- function(u) {
  if (!length(u)) return(NULL)
  ends <- as.POSIXlt(as_date(range(u)))
  months <- seq.int((ends$year[[1L]] + 1900L) * 12L + ends$mon[[1L]],
                    (ends$year[[2L]] + 1900L) * 12L + ends$mon[[2L]])
  # The first day of every month from the first date's to the one after the
  # last date's, and the month of each date among them.
  firsts <- month_dates(c(months, months[[length(months)]] + 1L), 1L)
  at <- findInterval(u, firsts)
  day <- u - firsts[at]
  if (all(day == day[[1L]])) {
    day <- day[[1L]] + 1
  } else if (all(u == firsts[at + 1L] - 1)) {
    day <- NA_integer_
  } else {
    return(NULL)
  }
  list(number = months[at], day = day)
}

as_date <- function(u) as.Date(u, origin = "1970-01-01")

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
