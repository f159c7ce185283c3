# The checks that a regular grid is sensible to fill, and the refusals of
# an index, with messages in its own units (see regular_grid()).

# Observations off the grid of the typical step, when nearly all of them
# are on it: the smallest gap set the step, and one time between two others
# (10.5 among 1..48, 10:30 among hours) would otherwise halve it, and the
# period with it. Many gaps of random lengths do not share one remainder
# modulo the typical step, and are filled.
stray_times <- function(pos) {
  steps <- pos[-1L] - pos[-length(pos)]
  # The median step is 1 unless most steps are longer.
  if (2 * sum(steps > 1) <= length(steps)) return(NULL)
  typical <- round(stats::median(steps))
  if (typical < 2) return(NULL)
  remainder <- (pos - 1) %% typical
  counts <- tabulate(remainder + 1, typical)
  main <- which.max(counts) - 1
  if (counts[main + 1L] < 0.8 * length(pos)) return(NULL)
  which(remainder != main)
}

# Refuses a grid with gaps that would be mostly empty, stretched by one
# outlying time, set by a time between two others, or filled on days or
# hours the series never has. The size is checked first: the other checks
# cost in proportion to it.
check_fill <- function(grid, times, u, given, who) {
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
      subject_of(who), format(size, digits = 15, scientific = size >= 1e15),
      step_text(grid$step, grid$unit), n,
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
        end, subject_of(who), gap_text(sorted_times, gap, steps, grid),
        step_text(rest * grid$step, grid$unit)))
    }
  }
  stray <- stray_times(pos)
  if (length(stray)) refuse_stray(times, given, stray, grid, who)
  skipped <- skipped_slots(grid, pos, size)
  if (!is.null(skipped)) {
    gaps <- utils::head(which(steps > 1), 3L)
    refuse("skipped", who, sorted_times[around(gaps)], sprintf(
      paste("the times of %s skip the same %s (%s %s): %s%s; a",
            "regular series needs those times as NA (merge it with a complete",
            "index), or give the values alone (a plain vector or ts) with",
            "the period counted in observations"),
      subject_of(who), skipped$what, skipped$how, skipped$slots,
      paste(gap_text(sorted_times, gaps, steps, grid), collapse = ", "),
      if (sum(steps > 1) > 3L) ", ..." else ""))
  }
  invisible()
}

# Days of every week, or times of every day, that a daily or finer grid
# never (or hardly ever) holds while it holds most of the others, over three
# cycles or more: such a series keeps a calendar of its own (weekdays, opening
# hours), which filling would turn into a different series.
skipped_slots <- function(grid, pos, size) {
  step <- grid$step
  if (grid$unit == "day" && step == 1) {
    days <- grid$first + seq_len(size) - 1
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
  list(what = what, slots = paste(before, words),
       how = if (all(seen[skipped + 1L] == 0)) "no time falls" else "hardly any time falls")
}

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

refuse_span <- function(times, u, who) {
  refuse("sparse", who, times[c(which.min(u), which.max(u))], sprintf(
    paste("the times of %s span more than numbers can hold, from %s to %s;",
          "check those times"),
    subject_of(who), time_text(times[which.min(u)]), time_text(times[which.max(u)])))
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

# The times on either side of each of the given gaps, in order.
around <- function(gaps) as.vector(rbind(gaps, gaps + 1L))
