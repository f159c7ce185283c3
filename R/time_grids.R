# The regular grids of many series at once: regular_grid() for a batch.
#
# regular_grids(times, series, names = NULL)
#   times   the times of every observation of every series, one vector of one
#           class (as regular_grid() takes them), rows in any order.
#   series  integer, the series of each observation: 1, 2, ..., k.
#   names   the names of the k series, shown in messages, or NULL (then the
#           series are named by number).
# Value, a list:
#   at       integer, one per observation: its position in its series' grid
#            (NA where the series failed);
#   size     integer, one per series: the length of its grid (NA if failed);
#   step, unit  per series, as regular_grid() gives them (NA if failed);
#   problem  character, one per series: NA, or the message of its refusal;
#   times    a function of series numbers that gives the full grids of those
#            series end to end, in the class of `times`;
#   in_order TRUE when the rows are the full grids of all series end to end:
#            ordered by series and time, no series failed, none has a gap.
# Each series gets exactly what regular_grid(its times, name, sort = TRUE)
# gives it, its own grid and step: one series never changes another's. The
# common cases (equal steps of numbers, of days under 28 or of seconds;
# months of dates that share their day of the month; yearmon and yearqtr)
# are found for all series together in a few passes over the rows, fastest
# when the rows come ordered by series and time; every other series (with
# gaps, across a DST change, or refused) goes through regular_grid() alone,
# its rows in the order given.

regular_grids <- function(times, series, names = NULL) {
  if (inherits(times, "POSIXlt")) times <- as.POSIXct(times)
  m <- length(times)
  if (!is.numeric(series) || length(series) != m || anyNA(series) ||
      (m && min(series) < 1) || (!is.integer(series) && any(series != round(series)))) {
    stop("series must give the series number (1, 2, ...) of every time", call. = FALSE)
  }
  series <- as.integer(series)
  k <- if (m) max(series) else 0L
  type <- typeof(times)
  if ((type != "double" && type != "integer") || !is.null(dim(times))) {
    # Every series fails alike; regular_grid() says why.
    problem <- tryCatch(regular_grid(times), error = conditionMessage)
    return(failed_grids(m, k, problem))
  }
  count <- tabulate(series, k)
  shared <- shared_calendar(times, series, count, names)
  if (!is.null(shared)) return(shared)
  u <- as.double(unclass(times))
  last <- cumsum(count)
  first <- last - count + 1L
  # The rows ordered by series and time: as they come, when they do.
  o <- NULL
  if (is.unsorted(series) || !rows_increase(u, last, m)) {
    o <- order(series, u)
    u <- u[o]
  }
  g <- if (is.null(o)) series else series[o]
  kind <- batch_kind(times)

  unit <- rep(NA_character_, k)
  step <- rep(NA_real_, k)
  usable <- usable_series(u, g, k)
  first_gap <- rep(NA_real_, k)
  two <- count >= 2L
  first_gap[two] <- u[first[two] + 1L] - u[first[two]]
  # Equal steps of plain numbers, of days under 28 (longer ones may be
  # months) or of seconds.
  if (kind != "month") {
    wanted <- usable & (kind != "date" | first_gap < 28)
    equal <- equal_steps(u, g, count, first, last, wanted)
    if (kind == "date") equal <- equal & u[first] == trunc(u[first]) & first_gap == trunc(first_gap)
    unit[equal] <- switch(kind, number = "number", date = "day", posix = "second")
    step[equal] <- first_gap[equal]
    if (kind == "number") {
      # Steps such as 1 / 12 are equal up to the rounding of the numbers.
      near <- nearly_equal_steps(u, g, count, wanted & !equal)
      unit[near] <- "number"
      step[near] <- (u[last[near]] - u[first[near]]) / (count[near] - 1L)
    }
  }
  # Equal steps of months.
  months <- month_numbers(times, kind, u, g, count, first, last, usable & is.na(unit))
  if (!is.null(months)) {
    monthly <- equal_steps(months$month, g, count, first, last, months$ok)
    unit[monthly] <- "month"
    step[monthly] <- months$month[first[monthly] + 1L] - months$month[first[monthly]]
  }

  done <- !is.na(unit)
  at <- sequence(count)
  if (!all(done)) at[rep.int(!done, count)] <- NA_integer_
  if (!is.null(o)) at[o] <- at
  size <- count
  size[!done] <- NA_integer_
  problem <- rep(NA_character_, k)
  problem[count == 0L] <- "the series has no times"
  filled <- vector("list", k)
  for (s in which(!done & count > 0L)) {
    rows <- if (is.null(o)) first[s]:last[s] else sort(o[first[s]:last[s]])
    grid <- tryCatch(regular_grid(times[rows], sort = TRUE,
                                  name = if (is.null(names)) as.character(s) else names[[s]]),
                     error = function(e) e)
    if (inherits(grid, "error")) {
      problem[s] <- conditionMessage(grid)
      next
    }
    at[rows] <- grid$at
    size[s] <- length(grid$times)
    unit[s] <- grid$unit
    step[s] <- grid$step
    if (grid$added) filled[[s]] <- as.double(unclass(grid$times))
  }
  list(at = at, size = size, step = step, unit = unit, problem = problem,
       times = grid_times(times, u, o, count, first, filled),
       in_order = is.null(o) && !anyNA(size) && !any(lengths(filled)))
}

# The grids of series that all have the same times, given series by series
# (a panel, as long frames often hold): the grid of the first series, found
# once, is every series' grid. NULL when the series differ, or when that grid
# is refused (each series then gets a refusal that names it).
shared_calendar <- function(times, series, count, names) {
  k <- length(count)
  if (k < 2L) return(NULL)
  n <- count[[1L]]
  if (n < 2L || any(count != n) || is.unsorted(series)) return(NULL)
  # Every run against the first, a block of runs at a time: no copy of the
  # whole column.
  first <- .subset(times, seq_len(n))
  runs <- max(1L, 65536L %/% n)
  for (from in seq.int(0, k - 1, by = runs)) {
    rows <- seq.int(from * n + 1, length.out = min(runs, k - from) * n)
    if (!isTRUE(all(.subset(times, rows) == first))) return(NULL)
  }
  rows <- seq_len(n)
  one <- regular_grids(times[rows], rep.int(1L, n), if (!is.null(names)) names[1L])
  if (!is.na(one$problem)) return(NULL)
  numbers <- as.double(unclass(one$times(1L)))
  list(at = rep.int(one$at, k), size = rep.int(one$size, k), step = rep.int(one$step, k),
       unit = rep.int(one$unit, k), problem = rep.int(NA_character_, k),
       times = function(which) restore_times(rep.int(numbers, length(which)), times),
       in_order = one$in_order)
}

# Whether the times increase within each series of rows already ordered by
# series; `last` holds the last row of each series.
rows_increase <- function(u, last, m) {
  if (m < 2L) return(TRUE)
  gaps <- u[-1L] - u[-m]
  gaps[last[last < m]] <- 1
  !isTRUE(any(gaps <= 0))
}

# Series whose times are all finite; the others go alone, to be refused.
usable_series <- function(u, g, k) {
  usable <- rep(TRUE, k)
  if (!is.finite(sum(u))) usable[g[!is.finite(u)]] <- FALSE
  usable
}

# Per series: whether it is `wanted` and its sorted values `v` (rows `first`
# to `last` of each series) step by one positive, finite amount throughout.
equal_steps <- function(v, g, count, first, last, wanted) {
  m <- length(v)
  equal <- wanted & count >= 2L
  if (!any(equal)) return(equal)
  lead <- v[first + 1L] - v[first]
  equal <- equal & is.finite(lead) & lead > 0
  if (m > 2L) {
    gaps <- v[-1L] - v[-m]
    gaps[last[last < m]] <- NA
    # Gaps j and j + 1 both lie in the series of row j + 1, or one is NA.
    uneven <- which(gaps[-1L] != gaps[-(m - 1L)])
    equal[g[uneven + 1L]] <- FALSE
    # A missing value (a month number not computed) leaves its series out.
    if (anyNA(v)) equal[g[is.na(v)]] <- FALSE
  }
  equal
}

# Per series: whether it is `wanted` and every gap of its sorted values is
# within rounding of its first gap, as regular_grid() takes plain numbers.
nearly_equal_steps <- function(v, g, count, wanted) {
  wanted <- wanted & count >= 2L
  if (!any(wanted)) return(wanted)
  rows <- rep.int(wanted, count)
  v <- v[rows]
  g <- g[rows]
  m <- length(v)
  ends <- cumsum(count[wanted])
  starts <- ends - count[wanted] + 1L
  lead <- scale <- rep(NA_real_, length(wanted))
  lead[wanted] <- v[starts + 1L] - v[starts]
  scale[wanted] <- pmax(abs(v[starts]), abs(v[ends]))
  slack <- 1e-7 * lead + 8 * .Machine$double.eps * scale
  # Gap j lies between rows j and j + 1; one between two series is given the
  # first gap of the next, so that it passes.
  gaps <- v[-1L] - v[-m]
  gap_series <- g[-1L]
  between <- ends[ends < m]
  gaps[between] <- lead[gap_series[between]]
  near <- wanted & is.finite(lead) & lead > 0
  far <- which(!(abs(gaps - lead[gap_series]) <= slack[gap_series]))
  near[gap_series[far]] <- FALSE
  near
}

# How the numbers of a batch's times count: as plain numbers (also those of
# other classes), days of dates, seconds, or months (yearmon, yearqtr).
batch_kind <- function(times) {
  if (inherits(times, "POSIXct")) return("posix")
  if (inherits(times, c("Date", "yearmonth", "yearquarter", "yearweek"))) return("date")
  if (inherits(times, c("yearmon", "yearqtr"))) return("month")
  "number"
}

# Month numbers (year * 12 + month - 1) of the sorted rows, NA outside the
# `open` series, and per series whether its dates share a day of the month
# (clamped at month ends): dates at steps of 28 days or more, date-times at
# midnight UTC, yearmon and yearqtr. NULL when the times count no months.
month_numbers <- function(times, kind, u, g, count, first, last, open) {
  if (kind == "month") {
    months <- u * 12
    whole <- abs(months - round(months)) < 1e-6
    ok <- open
    if (!all(whole)) ok[g[!whole]] <- FALSE
    return(list(month = round(months), ok = ok))
  }
  if (kind == "posix" && time_zone(times) %in% utc_zones) {
    days <- u / 86400
  } else if (kind == "date") {
    days <- u
  } else {
    return(NULL)
  }
  open <- open & count >= 2L
  open[open] <- days[first[open] + 1L] - days[first[open]] >= 28
  if (!any(open)) return(NULL)
  every <- all(open)
  d <- if (every) days else days[rep.int(open, count)]
  gr <- if (every) g else g[rep.int(open, count)]
  if (any(d != trunc(d))) return(NULL)
  civil <- civil_of_days(d)
  # The day of the first date of each series; where a series' dates do not
  # all share it, the largest day, which month ends clamp.
  ok <- open
  at_first <- cumsum(c(1L, count[open]))[seq_len(sum(open))]
  shared <- rep(NA_real_, length(ok))
  shared[open] <- civil$day[at_first]
  differs <- which(civil$day != shared[gr])
  if (length(differs)) {
    on <- gr %in% gr[differs]
    up <- order(civil$day[on])
    largest <- shared
    largest[gr[on][up]] <- civil$day[on][up]
    off <- civil$day[on] != pmin(largest[gr[on]], civil$length[on])
    ok[gr[on][off]] <- FALSE
  }
  month <- if (every) civil$month else {
    month <- rep(NA_real_, length(u))
    month[rep.int(open, count)] <- civil$month
    month
  }
  list(month = month, ok = ok)
}

# Month number, day of the month and the month's length of day numbers,
# from a table of the days they span when that is not much longer than
# they are.
civil_of_days <- function(d) {
  lo <- min(d)
  span <- max(d) - lo + 1
  if (span > max(4 * length(d), 1e5)) return(civil_of_each(d))
  table <- civil_of_each(lo + seq_len(span) - 1)
  at <- d - lo + 1
  list(month = table$month[at], day = table$day[at], length = table$length[at])
}

civil_of_each <- function(d) {
  civil <- civil_from_days(d)
  month <- civil$year * 12 + civil$month - 1
  list(month = month, day = civil$day,
       length = month_start(month + 1) - month_start(month))
}

# The function that gives the full grids of given series end to end.
grid_times <- function(times, u, o, count, first, filled) {
  force(times)
  function(which) {
    if (is.null(o) && !any(lengths(filled)) && identical(as.integer(which), seq_along(count))) {
      out <- times
      if (!is.null(names(out))) names(out) <- NULL
      return(out)
    }
    numbers <- if (!any(lengths(filled[which]))) {
      u[sequence(count[which], from = first[which])]
    } else {
      unlist(lapply(which, function(s) {
        if (is.null(filled[[s]])) u[first[s] + seq_len(count[s]) - 1L] else filled[[s]]
      }), use.names = FALSE)
    }
    restore_times(numbers, times)
  }
}

failed_grids <- function(m, k, problem) {
  list(at = rep(NA_integer_, m), size = rep(NA_integer_, k), step = rep(NA_real_, k),
       unit = rep(NA_character_, k), problem = rep(problem, k),
       times = function(which) numeric(0), in_order = FALSE)
}
