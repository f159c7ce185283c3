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
#   unit   "day": calendar days (of a Date, or of a POSIXct whose times all
#            show one clock time in its own time zone, so a DST change does not
#            break a daily grid);
#          "month": calendar months (dates that share their day of the month,
#            or are all month ends; yearmon and yearqtr);
#          "second": elapsed seconds (any other POSIXct; an hourly grid across
#            a DST change is regular in them);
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
# grid_after(grid, h): the h times that follow the grid, of its class.
# grid_axis(grid): c(start, frequency) of a ts time axis in calendar years
#   (numbers for plain numbers), so that a ts of the grid's values plots
#   against years.
#
# A regular series of 120 points costs a few microseconds (a POSIXct at
# daily steps outside UTC, some tens: its clock times are read in its zone).

regular_grid <- function(times, name = NULL, sort = FALSE, what = "x") {
  if (inherits(times, "POSIXlt")) times <- as.POSIXct(times)
  who <- list(name = name, what = what)
  type <- typeof(times)
  if ((type != "double" && type != "integer") || !is.null(dim(times))) {
    stop(sprintf("the times of %s must be dates, date-times or numbers",
                 subject_of(who)), call. = FALSE)
  }
  u <- as.double(unclass(times))
  n <- length(u)
  given <- NULL
  if (n > 1L) {
    if (!is.finite(sum(u))) refuse_missing(times, u, who)
    if (sort && is.unsorted(u)) {
      given <- order(u)
      u <- u[given]
    }
    gaps <- u[-1L] - u[-n]
    if (min(gaps) <= 0) refuse_order(times, gaps, given, who)
  } else {
    gaps <- numeric(0)
  }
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
  if (any(abs(k - whole) > tolerance)) return(NULL)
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
  if (hi - lo <= 1e-7 * lo + 8 * .Machine$double.eps * scale) {
    return(grid_of("number", (u[n] - u[1L]) / (n - 1L), u[1L], n, kind = "number"))
  }
  pos <- grid_positions(gaps, lo, 1e-6 + 8 * .Machine$double.eps * scale * hi / lo^2)
  if (is.null(pos)) return(NULL)
  size <- pos[n]
  grid_of("number", (u[n] - u[1L]) / (size - 1), u[1L], size, pos, "number")
}

# Day numbers (of dates, or of local dates at one clock time): one step of
# days, else a grid of months when they share a day of the month, else days
# with gaps.
day_grid <- function(days, gaps, kind) {
  n <- length(days)
  if (n < 2L) return(grid_of("day", NA_real_, days[1L], n, kind = kind))
  lo <- min(gaps)
  if (max(gaps) == lo) return(grid_of("day", lo, days[1L], n, kind = kind))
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

month_lengths <- c(31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)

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

time_zone <- function(times) {
  zone <- attr(times, "tzone")[1L]
  if (is.null(zone) || is.na(zone)) "" else zone
}

utc_zones <- c("UTC", "GMT", "Etc/UTC", "Etc/GMT", "UCT", "Etc/UCT", "Zulu",
               "Etc/Zulu", "GMT0", "Etc/GMT0", "Universal", "Etc/Universal")

# Local day numbers and clock times (seconds after local midnight) of
# date-times in their zone.
local_clock <- function(u, zone) {
  if (zone %in% utc_zones) {
    day <- floor(u / 86400)
    return(list(day = day, clock = u - day * 86400))
  }
  lt <- as.POSIXlt(.POSIXct(u, zone))
  day <- days_from_civil(lt$year + 1900, lt$mon + 1, lt$mday)
  list(day = day, clock = lt$hour * 3600 + lt$min * 60 + lt$sec)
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

# Day numbers of the months, on `day` or the month's last day if shorter.
month_days <- function(months, day) {
  first <- month_start(months)
  pmin(first + day - 1, month_start(months + 1) - 1)
}

# Date-times of the local dates at a clock time in a zone. A clock time that
# the zone skips on that date (a DST change) has no date-time.
local_times <- function(days, clock, zone) {
  text <- paste(format(.Date(days)), clock_text(clock))
  out <- as.double(as.POSIXct(text, tz = zone, format = "%Y-%m-%d %H:%M:%OS"))
  back <- local_clock(out, zone)
  bad <- which(is.na(out) | back$day != days | abs(back$clock - clock) > 1e-3)
  if (length(bad)) {
    stop(sprintf(paste("the grid of local days has no time on %s: %s does not",
                       "exist there in time zone %s"), format(.Date(days[bad[1L]])),
                 clock_text(clock), if (nzchar(zone)) zone else "(local)"),
         call. = FALSE)
  }
  out
}

clock_text <- function(clock) {
  sprintf("%02d:%02d:%s", clock %/% 3600, (clock %% 3600) %/% 60,
          formatC(clock %% 60, width = 2, flag = "0", format = "fg", digits = 8))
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
    stray <- stray_times(pos)
    if (length(stray)) refuse_stray(times, given, stray, grid, who)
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

# The year and the fraction of it (in years of 365.25 days) of a local day
# number and a fraction of the day.
year_fraction <- function(day, part) {
  year <- civil_from_days(day)$year
  year + (day - days_from_civil(year, 1, 1) + part) / 365.25
}

# Observations off the grid of the typical step, when nearly all of them
# are on it: the smallest gap set the step, and one time between two others
# (10.5 among 1..48, 10:30 among hours) would otherwise halve it, and the
# period with it. Many gaps of random lengths do not share one remainder
# modulo the typical step, and are filled.
stray_times <- function(pos) {
  steps <- pos[-1L] - pos[-length(pos)]
  typical <- round(stats::median(steps))
  if (typical < 2) return(NULL)
  remainder <- (pos - 1) %% typical
  counts <- tabulate(remainder + 1, typical)
  main <- which.max(counts) - 1
  if (counts[main + 1L] < 0.8 * length(pos)) return(NULL)
  which(remainder != main)
}

# ---- Checks before a grid is filled -----------------------------------------

check_fill <- function(grid, times, u, given, who) {
  subject <- subject_of(who)
  n <- length(u)
  pos <- grid$pos
  size <- grid$size
  steps <- pos[-1L] - pos[-n]
  sorted_times <- if (is.null(given)) times else times[given]
  if (size > 10 * n || size > .Machine$integer.max) {
    widest <- utils::head(order(steps, decreasing = TRUE), 3L)
    widest <- sort(widest[steps[widest] > 1])
    refuse("sparse", who, sorted_times[around(widest)], sprintf(
      paste("the times of %s would need a grid of %s times, %s apart, for %d",
            "observations (more than 10 per observation), because of %s; check",
            "those times, or leave out the observations far from the rest"),
      subject, format(size, scientific = FALSE), step_text(grid$step, grid$unit), n,
      paste(gap_text(sorted_times, widest, steps, grid), collapse = ", ")))
  }
  if (n >= 3L) {
    ends <- c(first = steps[1L] > pos[n] - pos[2L],
              last = steps[n - 1L] > pos[n - 1L] - 1)
    if (any(ends)) {
      end <- names(ends)[ends][1L]
      gap <- if (end == "first") 1L else n - 1L
      rest <- if (end == "first") pos[n] - pos[2L] else pos[n - 1L] - 1
      refuse("outlying", who, sorted_times[if (end == "first") 1L else n], sprintf(
        paste("the %s time of %s stands apart: %s, further than the rest of the",
              "series spans (%s); check it, or leave it out"),
        end, subject, gap_text(sorted_times, gap, steps, grid),
        step_text(rest * grid$step, grid$unit)))
    }
  }
  skipped <- skipped_slots(grid, u, pos, size)
  if (!is.null(skipped)) {
    gaps <- utils::head(which(steps > 1), 3L)
    refuse("skipped", who, sorted_times[around(gaps)], sprintf(
      paste("the times of %s skip the same %s (no time falls %s): %s%s; a",
            "regular series needs those times as NA (merge it with a complete",
            "index), or give the values alone (a plain vector or ts) with",
            "the period counted in observations"),
      subject, skipped$what, skipped$slots,
      paste(gap_text(sorted_times, gaps, steps, grid), collapse = ", "),
      if (sum(steps > 1) > 3L) ", ..." else ""))
  }
  invisible()
}

# Days of every week, or times of every day, that a daily or finer grid
# never (or hardly ever) holds while it holds most of the others, over three
# cycles or more: such a series keeps a calendar of its own (weekdays, opening
# hours), which filling would turn into a different series.
skipped_slots <- function(grid, u, pos, size) {
  step <- grid$step
  if (grid$unit == "day" && step == 1) {
    days <- grid_day_numbers(grid, size)
    return(skipped_in_cycle(days %% 7, pos, size / 7, 7L, "days of every week",
                            "on a", function(s) weekday_names[s + 1L]))
  }
  if (grid$unit != "second" || step >= 86400 || 86400 %% step != 0) return(NULL)
  local <- local_clock(grid$first + (seq_len(size) - 1) * step, grid$zone)
  per_day <- 86400 / step
  slot <- round(local$clock / step) %% per_day
  found <- skipped_in_cycle(slot, pos, size / per_day, per_day, "times of every day",
                            "at", function(s) substr(clock_text(s * step), 1L, 5L))
  if (!is.null(found)) return(found)
  skipped_in_cycle(local$day %% 7, pos, size / (7 * per_day), 7L, "days of every week",
                   "on a", function(s) weekday_names[s + 1L])
}

# Day 0 of the count (1970-01-01) was a Thursday.
weekday_names <- c("Thursday", "Friday", "Saturday", "Sunday", "Monday",
                   "Tuesday", "Wednesday")

grid_day_numbers <- function(grid, size) grid$first + seq_len(size) - 1

skipped_in_cycle <- function(slot, pos, cycles, slots, what, before, describe) {
  if (cycles < 3) return(NULL)
  total <- tabulate(slot + 1L, slots)
  seen <- tabulate(slot[pos] + 1L, slots)
  share <- seen / total
  if (max(share) < 0.5) return(NULL)
  skipped <- which(total > 0 & share < 0.1) - 1L
  if (!length(skipped)) return(NULL)
  shown <- vapply(utils::head(skipped, 4L), describe, "")
  last <- if (length(skipped) > 4L) {
    sprintf("%d more", length(skipped) - 4L)
  } else {
    shown[length(shown)]
  }
  if (length(skipped) <= 4L) shown <- shown[-length(shown)]
  words <- if (length(shown)) paste(paste(shown, collapse = ", "), "or", last) else last
  list(what = what, slots = paste(before, words))
}

# ---- Refusals ----------------------------------------------------------------

subject_of <- function(who) {
  if (is.null(who$name)) who$what else sprintf("series \"%s\"", who$name)
}

refuse <- function(problem, who, times, text) {
  stop(structure(class = c("morvek_time_error", "error", "condition"),
                 list(message = text, call = NULL, name = who$name,
                      problem = problem, times = times)))
}

refuse_missing <- function(times, u, who) {
  subject <- subject_of(who)
  at <- which(!is.finite(u))
  refuse("missing", who, times[at], sprintf(
    paste("the times of %s must all be known: %s at position%s %s; leave out",
          "those observations, or give their times"),
    subject, if (anyNA(u[at])) "NA" else "an infinite time",
    if (length(at) > 1L) "s" else "", index_list(at)))
}

refuse_order <- function(times, gaps, given, who) {
  subject <- subject_of(who)
  if (is.null(given)) given <- seq_along(times)
  bad <- which(gaps <= 0)[1L]
  a <- given[bad]
  b <- given[bad + 1L]
  if (gaps[bad] == 0) {
    refuse("repeated", who, times[c(a, b)], sprintf(
      paste("the times of %s must not repeat: %s is the time of observations",
            "%d and %d; keep one observation per time (aggregate the others)"),
      subject, time_text(times[a]), min(a, b), max(a, b)))
  }
  refuse("unsorted", who, times[c(a, b)], sprintf(
    paste("the times of %s must increase: %s (observation %d) comes after %s",
          "(observation %d); order the observations by time"),
    subject, time_text(times[b]), b, time_text(times[a]), a))
}

# Times that no one step fits: the typical (median) step is shown with the
# first gaps that are not whole multiples of it.
refuse_off_grid <- function(times, u, gaps, given, kind, who) {
  subject <- subject_of(who)
  sorted_times <- if (is.null(given)) times else times[given]
  unit <- switch(kind, posix = "second", date = "day", month = "month", "number")
  if (kind == "month") gaps <- gaps * 12
  typical <- stats::median(gaps)
  monthly <- (unit == "day" && typical >= 28) || (unit == "second" && typical >= 28 * 86400)
  k <- gaps / typical
  bad <- utils::head(which(abs(k - round(k)) > 1e-6 | k < 0.5), 3L)
  shown <- vapply(bad, function(i) {
    sprintf("%s%s between %s and %s", if (unit == "number") "a gap of " else "",
            step_text(gaps[i], unit),
            time_text(sorted_times[i]), time_text(sorted_times[i + 1L]))
  }, "")
  refuse("off_grid", who, sorted_times[around(bad)], sprintf(
    off_grid_text, subject, step_text(typical, unit), paste(shown, collapse = ", "),
    if (sum(abs(k - round(k)) > 1e-6 | k < 0.5) > 3L) ", ..." else "",
    if (monthly) {
      "; the dates of a monthly series must share their day of the month, or all be month ends"
    } else {
      ""
    }))
}

off_grid_text <- paste(
  "the times of %s fit no regular grid: it steps by %s, but %s%s%s; give times",
  "on one grid (a missing time may be left out), or the values alone (a plain",
  "vector or ts) with the period counted in observations")

# A few times between those of the typical step.
refuse_stray <- function(times, given, stray, grid, who) {
  sorted_times <- if (is.null(given)) times else times[given]
  pos <- grid$pos
  typical <- round(stats::median(pos[-1L] - pos[-length(pos)]))
  shown <- vapply(utils::head(stray, 3L), function(i) {
    neighbours <- c(max(i - 1L, 1L), min(i + 1L, length(pos)))
    sprintf("%s lies between %s and %s", time_text(sorted_times[i]),
            time_text(sorted_times[neighbours[1L]]),
            time_text(sorted_times[neighbours[2L]]))
  }, "")
  refuse("off_grid", who, sorted_times[stray], sprintf(
    off_grid_text, subject_of(who), step_text(typical * grid$step, grid$unit),
    paste(shown, collapse = ", "), if (length(stray) > 3L) ", ..." else "", ""))
}

# "3 days between 1981-01-02 and 1981-01-05" for the gaps after the given
# sorted times.
gap_text <- function(sorted_times, at, steps, grid) {
  vapply(at, function(i) {
    sprintf("%s%s between %s and %s", if (grid$unit == "number") "a gap of " else "",
            step_text(steps[i] * grid$step, grid$unit),
            time_text(sorted_times[i]), time_text(sorted_times[i + 1L]))
  }, "")
}

step_text <- function(amount, unit) {
  plural <- function(v, word) sprintf("%s %s%s", format(v, digits = 15), word,
                                      if (v == 1) "" else "s")
  switch(unit,
    day = plural(amount, "day"),
    month = plural(amount, "month"),
    second = {
      if (amount %% 86400 == 0) plural(amount / 86400, "day")
      else if (amount %% 3600 == 0) plural(amount / 3600, "hour")
      else if (amount %% 60 == 0) plural(amount / 60, "minute")
      else plural(amount, "second")
    },
    format(amount, digits = 15))
}

time_text <- function(t) {
  if (inherits(t, "POSIXct")) return(format(t, usetz = TRUE))
  if (inherits(t, c("Date", "yearmon", "yearqtr")) || is.object(t)) {
    return(format(t))
  }
  format(as.double(t), digits = 15)
}

index_list <- function(at) {
  shown <- paste(utils::head(at, 3L), collapse = ", ")
  if (length(at) > 3L) paste0(shown, ", ...") else shown
}

# ---- Calendar arithmetic on day numbers (days since 1970-01-01) -------------

civil_from_days <- function(z) {
  z <- z + 719468
  era <- floor(z / 146097)
  doe <- z - era * 146097
  yoe <- (doe - doe %/% 1460 + doe %/% 36524 - doe %/% 146096) %/% 365
  doy <- doe - (365 * yoe + yoe %/% 4 - yoe %/% 100)
  mp <- (5 * doy + 2) %/% 153
  day <- doy - (153 * mp + 2) %/% 5 + 1
  month <- mp + ifelse(mp < 10, 3, -9)
  list(year = yoe + era * 400 + (month <= 2), month = month, day = day)
}

days_from_civil <- function(year, month, day) {
  year <- year - (month <= 2)
  era <- floor(year / 400)
  yoe <- year - era * 400
  doy <- (153 * (month + ifelse(month > 2, -3, 9)) + 2) %/% 5 + day - 1
  era * 146097 + yoe * 365 + yoe %/% 4 - yoe %/% 100 + doy - 719468
}

# The day number of the first day of months numbered year * 12 + month - 1.
month_start <- function(months) {
  days_from_civil(months %/% 12, months %% 12 + 1, 1)
}

# The times on either side of each of the given gaps, in order.
around <- function(gaps) as.vector(rbind(gaps, gaps + 1L))
