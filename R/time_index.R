# Regular time grids: the one notion of a regular time index that every entry
# point uses.
#
# regular_grid(times, name = NULL, sort = FALSE, what = "x")
#   times  the times of one series' observations: Date, POSIXct (POSIXlt is
#          taken as POSIXct), zoo's yearmon or yearqtr, a class stored as day
#          numbers (tsibble's yearmonth, yearquarter, yearweek), or numbers of
#          any other class (integer or double, taken as plain numbers).
#   name   the name of the series, shown in messages, or NULL.
#   sort   FALSE: the times must increase. TRUE: they may come in any order,
#          and `at` below follows the order given.
#   what   the argument that messages name when `name` is NULL.
# Value, a list of class "time_grid":
#   step   the step, a positive number of `unit`s (NA for fewer than two times);
#   unit   "day": calendar days: of a Date, or of a POSIXct that is not
#            regular in elapsed seconds but whose times all show one clock
#            time in its own time zone (daily at local midnight across a DST
#            change);
#          "month": calendar months: dates or date-times that share their day
#            of the month (clamped at month ends: all month ends share the
#            31st), yearmon and yearqtr;
#          "second": elapsed seconds: any other POSIXct (an hourly grid
#            across a DST change is regular in them; so is a daily one
#            without a DST change, at a step of 86400);
#          "number": plain numbers;
#   times  the full grid from the first time to the last, of the class and
#          time zone of `times`: the times given stand as they are, the added
#          ones are computed;
#   at     integer: the position in `times` of each time given;
#   added  the number of grid times that hold no observation.
#   The other fields (kind, first, day, clock, zone) describe the grid for
#   grid_after() and grid_axis().
# Refusal: an error of class c("morvek_time_error", "error", "condition"),
#   with the fields `name`, `problem` ("missing", "unsorted", "repeated",
#   "off_grid", "skipped", "sparse" or "outlying") and `times` (the offending
#   times, in the class of the index). Its message names the series (or
#   `what`), shows the first offending times and their steps in the index's
#   own unit, and says what to do. A grid is refused when it would hold more
#   than 10 slots per observation, or when one time at either end lies
#   further from the rest than the rest spans; and a daily (or finer) series
#   that skips the same days of every week, or the same hours of every day,
#   is refused rather than filled, since its period most likely counts
#   observations rather than times.
#
# regular_grids() (R/time_grids.R) gives the same for many series at once.
#
# grid_after(grid, h): the h times that follow the grid, of its class.
# grid_axis(grid): c(start, frequency) of a ts time axis in calendar years
#   (numbers for plain numbers), so that a ts of the grid's values plots
#   against years.
#
# The batch calls it once per series, so a regular index is accepted after
# a few vector operations on its numbers: clock times in a time zone (a
# conversion per time) are read only for date-times that are not regular in
# elapsed seconds, and the calendar of dates only for steps of 28 days or
# more.

regular_grid <- function(times, name = NULL, sort = FALSE, what = "x") {
  classes <- oldClass(times)
  if (!is.null(classes) && inherits(times, "POSIXlt")) {
    times <- as.POSIXct(times)
    classes <- oldClass(times)
  }
  type <- typeof(times)
  if ((type != "double" && type != "integer") || !is.null(dim(times))) {
    stop(sprintf(paste("the times of %s must be dates, date-times or numbers, not",
                       "%s; convert them (as.Date(), as.POSIXct()), or give the",
                       "values alone with the period counted in observations"),
                 subject_of(list(name = name, what = what)), class(times)[1L]),
         call. = FALSE)
  }
  u <- if (type == "double" && is.null(attributes(times))) times else as.double(unclass(times))
  n <- length(u)
  given <- NULL
  # The sum is a cheap first test: it is finite whenever every time is, and
  # overflows only for times near the largest double.
  if (!is.finite(sum(u)) && !all(is.finite(u))) {
    refuse_missing(times, u, list(name = name, what = what))
  }
  if (n > 1L) {
    if (sort && is.unsorted(u)) {
      given <- order(u)
      u <- u[given]
    }
    gaps <- u[-1L] - u[-n]
    lo <- min(gaps)
    hi <- max(gaps)
    if (lo <= 0) refuse_order(times, gaps, given, list(name = name, what = what))
    if (hi == Inf) refuse_span(times, u, list(name = name, what = what))
    # Equal steps of plain numbers, whole days or seconds: the index is its
    # own grid, found without a further call.
    if (is.null(given) && hi == lo) {
      unit <- if (is.null(classes)) {
        "number"
      } else if (identical(classes, "Date") && lo < 28 && u[1L] == trunc(u[1L]) &&
                 lo == trunc(lo)) {
        "day"
      } else if (identical(classes, c("POSIXct", "POSIXt"))) {
        "second"
      }
      if (!is.null(unit)) {
        if (!is.null(names(times))) names(times) <- NULL
        kind <- switch(unit, day = "date", second = "posix", unit)
        grid <- list(unit = unit, step = lo, first = u[1L], size = n, kind = kind,
                     day = NULL, clock = NULL,
                     zone = if (kind == "posix") time_zone(times),
                     times = times, at = seq_len(n), added = 0L)
        class(grid) <- "time_grid"
        return(grid)
      }
    }
  } else {
    gaps <- numeric(0)
  }
  who <- list(name = name, what = what)
  kind <- time_kind(times, u)
  grid <- switch(kind,
    date = day_grid(u, gaps, "date"),
    posix = posix_grid(u, gaps, times),
    month = month_grid(round(u * 12), "month"),
    number = number_grid(u, gaps))
  if (is.null(grid)) refuse_off_grid(times, u, gaps, given, kind, who)
  complete_grid(grid, times, u, given, who)
}

# How the numbers of `times` count: days, seconds, months or plain numbers.
time_kind <- function(times, u) {
  classes <- oldClass(times)
  if (is.null(classes)) return("number")
  if (inherits(times, "POSIXct")) return("posix")
  if (inherits(times, c("Date", "yearmonth", "yearquarter", "yearweek"))) {
    return(if (all(u == trunc(u))) "date" else "number")
  }
  if (inherits(times, c("yearmon", "yearqtr"))) {
    # Months of a yearmon are twelfths of a year, up to rounding.
    months <- u * 12
    if (all(abs(months - round(months)) < 1e-6)) return("month")
  }
  "number"
}

# A grid of `size` times `step` units apart from `first`; `pos`, when it
# holds more times than were given, the grid position (from 1) of each
# sorted time. `kind` is how its numbers count, `day` the day of the month
# of a grid of months of dates, `clock` the local clock time of a calendar
# grid of date-times and `zone` their time zone.
grid_of <- function(unit, step, first, size, pos = NULL, kind = NULL) {
  list(unit = unit, step = step, first = first, size = size, pos = pos,
       kind = kind, day = NULL, clock = NULL, zone = NULL)
}

# Positions on a grid of the given step for sorted numbers whose differences
# `gaps` are whole multiples of it; NULL when one is not.
grid_positions <- function(gaps, step, tolerance = 0) {
  k <- gaps / step
  whole <- round(k)
  if (!isTRUE(all(abs(k - whole) <= tolerance))) return(NULL)
  c(1, 1 + cumsum(whole))
}

# Plain numbers: the smallest gap is the step, and every gap a whole number
# of it, up to the rounding of the numbers themselves (times such as k / 12).
number_grid <- function(u, gaps) {
  n <- length(u)
  if (n < 2L) return(grid_of("number", NA_real_, u[1L], n, kind = "number"))
  lo <- min(gaps)
  hi <- max(gaps)
  scale <- max(abs(u[1L]), abs(u[n]))
  # Every gap within rounding of the first: the test regular_grids() makes.
  if (all(abs(gaps - gaps[1L]) <= 1e-7 * gaps[1L] + 8 * .Machine$double.eps * scale)) {
    return(grid_of("number", (u[n] - u[1L]) / (n - 1L), u[1L], n, kind = "number"))
  }
  pos <- grid_positions(gaps, lo, 1e-6 + 8 * .Machine$double.eps * scale * hi / lo^2)
  if (is.null(pos)) return(NULL)
  size <- pos[n]
  grid_of("number", (u[n] - u[1L]) / (size - 1), u[1L], size, pos, "number")
}

# Day numbers (of dates, or of local dates at one clock time): a grid of
# months when they are 28 days or more apart and share a day of the month,
# else days, at one step or with gaps.
day_grid <- function(days, gaps, kind) {
  n <- length(days)
  if (n < 2L) return(grid_of("day", NA_real_, days[1L], n, kind = kind))
  lo <- min(gaps)
  if (lo >= 28) {
    on_day <- month_of_days(days)
    if (!is.null(on_day)) {
      grid <- month_grid(on_day$month, kind)
      if (!is.null(grid)) {
        grid$day <- on_day$day
        return(grid)
      }
    }
  }
  if (max(gaps) == lo) return(grid_of("day", lo, days[1L], n, kind = kind))
  pos <- grid_positions(gaps, lo)
  if (is.null(pos)) return(NULL)
  grid_of("day", lo, days[1L], pos[n], pos, kind)
}

# Month numbers (year * 12 + month - 1) of the dates, and the day of the
# month they share (clamped to the month's length: 31 for month ends); NULL
# when they share none.
month_of_days <- function(days) {
  lt <- as.POSIXlt(.Date(days))
  year <- lt$year + 1900
  month <- lt$mon
  day <- lt$mday
  shared <- max(day)
  if (shared > 28) {
    leap <- (year %% 4 == 0 & year %% 100 != 0) | year %% 400 == 0
    length_of <- month_lengths[month + 1L] + (month == 1L & leap)
    if (any(day != pmin(shared, length_of))) return(NULL)
  } else if (any(day != shared)) {
    return(NULL)
  }
  list(month = year * 12 + month, day = shared)
}

month_grid <- function(months, kind) {
  n <- length(months)
  if (n < 2L) return(grid_of("month", NA_real_, months[1L], n, kind = kind))
  gaps <- months[-1L] - months[-n]
  lo <- min(gaps)
  if (lo <= 0) return(NULL)
  if (max(gaps) == lo) return(grid_of("month", lo, months[1L], n, kind = kind))
  pos <- grid_positions(gaps, lo)
  if (is.null(pos)) return(NULL)
  grid_of("month", lo, months[1L], pos[n], pos, kind)
}

# Date-times: in elapsed seconds when they are regular in them; else in
# calendar days or months of the time zone when every time shows the same
# clock time there (daily times across a DST change, monthly times);
# otherwise in seconds with gaps.
posix_grid <- function(u, gaps, times) {
  n <- length(u)
  zone <- time_zone(times)
  seconds <- function(step, size, pos = NULL) {
    grid <- grid_of("second", step, u[1L], size, pos, "posix")
    grid$zone <- zone
    grid
  }
  if (n < 2L) return(seconds(NA_real_, n))
  lo <- min(gaps)
  regular <- max(gaps) - lo <= 1e-6 * lo
  if (regular) return(seconds((u[n] - u[1L]) / (n - 1L), n))
  if (lo >= 82800) {
    local <- local_clock(u, zone)
    if (all(local$clock == local$clock[1L])) {
      grid <- day_grid(local$day, local$day[-1L] - local$day[-n], "posix")
      if (!is.null(grid)) {
        grid$clock <- local$clock[1L]
        grid$zone <- zone
        return(grid)
      }
    }
  }
  pos <- grid_positions(gaps, lo, 1e-6)
  if (is.null(pos)) return(NULL)
  seconds(lo, pos[n], pos)
}

# The grid's numbers (of the class of the times) at the given offsets from
# its first time.
grid_numbers <- function(grid, offsets) {
  k <- grid$first + offsets * grid$step
  switch(grid$kind,
    month = k / 12,
    date = if (grid$unit == "month") month_days(k, grid$day) else k,
    posix = switch(grid$unit,
      second = k,
      day = local_times(k, grid$clock, grid$zone),
      month = local_times(month_days(k, grid$day), grid$clock, grid$zone)),
    number = k)
}

# The full grid, after the checks that it is sensible to fill.
complete_grid <- function(grid, times, u, given, who) {
  n <- length(u)
  pos <- grid$pos
  if (is.null(pos)) {
    full <- times
    if (!is.null(given)) full <- restore_times(u, times)
    at <- seq_len(n)
  } else {
    check_fill(grid, times, u, given, who)
    size <- grid$size
    numbers <- numeric(size)
    empty <- rep(TRUE, size)
    empty[pos] <- FALSE
    numbers[empty] <- grid_numbers(grid, which(empty) - 1)
    numbers[pos] <- u
    full <- restore_times(numbers, times)
    at <- as.integer(pos)
  }
  if (!is.null(names(full))) names(full) <- NULL
  if (!is.null(given)) at[given] <- at
  grid$times <- full
  grid$at <- at
  grid$added <- length(full) - n
  grid$pos <- NULL
  class(grid) <- "time_grid"
  grid
}

# Numbers given the class and attributes of `times`, whose times they are.
restore_times <- function(numbers, times) {
  attrs <- attributes(times)
  attrs$names <- NULL
  if (is.integer(times) && all(numbers == round(numbers))) numbers <- as.integer(numbers)
  attributes(numbers) <- attrs
  numbers
}

grid_after <- function(grid, h) {
  restore_times(grid_numbers(in_local_days(grid), grid$size - 1 + seq_len(h)),
                grid$times)
}

# A grid of whole days in elapsed seconds as a grid of local days, when its
# times all show one clock time in its zone: days that follow it keep that
# clock time across a DST change.
in_local_days <- function(grid) {
  step <- grid$step
  if (grid$unit != "second" || is.na(step) || step %% 86400 != 0) return(grid)
  local <- local_clock(as.double(grid$times), grid$zone)
  if (any(local$clock != local$clock[1L])) return(grid)
  grid$unit <- "day"
  grid$step <- step / 86400
  grid$first <- local$day[1L]
  grid$clock <- local$clock[1L]
  grid
}

# A ts time axis for the grid: calendar years, each step 1 / frequency of a
# year (of 365.25 days); plain numbers stay themselves.
grid_axis <- function(grid) {
  step <- grid$step
  if (is.na(step)) step <- 1
  year_days <- 365.25
  switch(grid$unit,
    number = c(grid$first, whole_if_near(1 / step)),
    month = c(grid$first / 12, whole_if_near(12 / step)),
    day = {
      clock <- if (is.null(grid$clock)) 0 else grid$clock
      c(year_fraction(grid$first, clock / 86400), whole_if_near(year_days / step))
    },
    second = {
      local <- local_clock(grid$first, grid$zone)
      c(year_fraction(local$day, local$clock / 86400),
        whole_if_near(year_days * 86400 / step))
    })
}

whole_if_near <- function(v) if (abs(v - round(v)) < 1e-8 * v) round(v) else v
