# One notion of a regular time index: grids in the index's own calendar,
# gaps filled, irregular indexes refused with the offending times.

regular_grid <- morvek:::regular_grid
grid_after <- morvek:::grid_after
grid_axis <- morvek:::grid_axis

# Full grids built with R's own calendar arithmetic (seq), the times to leave
# out, and the step the grid must find.
grid_cases <- function() {
  skip_if_not_installed("zoo")
  berlin <- function(t) as.POSIXct(t, tz = "Europe/Berlin")
  month_ends <- seq(as.Date("2000-02-01"), by = "month", length.out = 60) - 1
  firsts <- seq(as.Date("2001-01-01"), by = "month", length.out = 36)
  thirtieths <- pmin(firsts + 29, seq(as.Date("2001-02-01"), by = "month",
                                      length.out = 36) - 1)
  list(
    list(name = "daily dates", full = seq(as.Date("1981-01-01"), by = "day", length.out = 400),
         drop = c(2, 100:130), unit = "day", step = 1),
    list(name = "weekly dates", full = seq(as.Date("2003-01-05"), by = "week", length.out = 120),
         drop = 5, unit = "day", step = 7),
    list(name = "monthly on the 15th", full = seq(as.Date("2001-01-15"), by = "month", length.out = 60),
         drop = c(3, 30), unit = "month", step = 1),
    # The filled month is 29 February 2000.
    list(name = "month ends", full = month_ends, drop = 2, unit = "month", step = 1),
    list(name = "on the 30th, clamped in February", full = thirtieths, drop = c(2, 14),
         unit = "month", step = 1),
    list(name = "quarterly dates", full = seq(as.Date("2001-04-01"), by = "quarter", length.out = 20),
         drop = 3, unit = "month", step = 3),
    list(name = "yearly dates", full = seq(as.Date("1990-07-01"), by = "year", length.out = 20),
         drop = 2, unit = "month", step = 12),
    list(name = "hourly UTC", full = seq(as.POSIXct("2021-01-01", tz = "UTC"), by = "hour",
                                          length.out = 300),
         drop = 10:20, unit = "second", step = 3600),
    list(name = "quarter-hours across DST", full = seq(berlin("2021-03-27 12:00"), by = "15 min",
                                                       length.out = 300),
         drop = 50:60, unit = "second", step = 900),
    list(name = "local midnights across DST", full = seq(berlin("2021-03-20"), by = "DSTday",
                                                         length.out = 30),
         drop = 8:10, unit = "day", step = 1),
    list(name = "local midnights, southern DST",
         full = seq(as.POSIXct("2021-03-25", tz = "Australia/Melbourne"), by = "DSTday",
                    length.out = 220),
         drop = c(10, 200), unit = "day", step = 1),
    list(name = "09:30 each day in New York",
         full = seq(as.POSIXct("2021-10-25 09:30", tz = "America/New_York"), by = "DSTday",
                    length.out = 30),
         drop = 10, unit = "day", step = 1),
    list(name = "months at midnight UTC", full = seq(as.POSIXct("2001-01-01", tz = "UTC"),
                                                     by = "month", length.out = 36),
         drop = 5, unit = "month", step = 1),
    list(name = "months at local midnight", full = seq(berlin("2001-01-01"), by = "month",
                                                       length.out = 36),
         drop = c(4, 15), unit = "month", step = 1),
    list(name = "yearmon", full = zoo::as.yearmon(2001 + 0:47 / 12), drop = 5,
         unit = "month", step = 1),
    list(name = "yearqtr", full = zoo::as.yearqtr(2001 + 0:19 / 4), drop = 2,
         unit = "month", step = 3),
    list(name = "numbers", full = seq(0.5, by = 0.25, length.out = 100), drop = 10:12,
         unit = "number", step = 0.25),
    list(name = "integers", full = 1:100, drop = 50, unit = "number", step = 1)
  )
}

test_that("regular grids are found in the index's own calendar, and gaps filled", {
  for (case in grid_cases()) {
    given <- case$full[-case$drop]
    grid <- regular_grid(given)
    expect_identical(grid$times, case$full, label = case$name)
    expect_identical(grid$at, seq_along(case$full)[-case$drop], label = case$name)
    expect_identical(grid$added, length(case$drop), label = case$name)
    expect_identical(grid$unit, case$unit, label = case$name)
    expect_equal(grid$step, case$step, label = case$name)
    # Without a gap the grid is the index itself.
    whole <- regular_grid(case$full)
    expect_identical(whole$times, case$full, label = case$name)
    expect_identical(whole$added, 0L, label = case$name)
  }
  # Times such as k / 12 are a grid up to their rounding.
  years <- 1990 + (0:119) / 12
  grid <- regular_grid(years[-7])
  expect_equal(grid$times, years, tolerance = 1e-14)
  expect_identical(grid$times[-7], years[-7])
})

test_that("times in any order are placed on the grid with sort = TRUE", {
  days <- as.Date("2001-01-01") + c(0:9, 12:20)
  set.seed(1)
  shuffled <- sample(days)
  grid <- regular_grid(shuffled, sort = TRUE)
  expect_identical(grid$times, as.Date("2001-01-01") + 0:20)
  expect_identical(grid$times[grid$at], shuffled)
  expect_error(regular_grid(shuffled), class = "morvek_time_error")
})

test_that("an index that fits no regular grid is refused with its offending times", {
  skip_if_not_installed("zoo")
  days <- seq(as.Date("1981-01-01"), by = "day", length.out = 120)
  weekdays_only <- days[!format(days, "%u") %in% c("6", "7")]
  hours <- seq(as.POSIXct("2021-03-01", tz = "America/New_York"), by = "hour",
               length.out = 24 * 14)
  opening_hours <- hours[as.POSIXlt(hours)$hour %in% 9:16]
  months <- as.Date(c("2001-01-15", "2001-02-15", "2001-03-16", "2001-04-15", "2001-05-15"))
  utc <- as.POSIXct("2021-01-01", tz = "UTC")
  cases <- list(
    list(t = c(1, 3, 2), problem = "unsorted",
         message = "^the times of x must increase: 2 \\(observation 3\\) comes after 3 \\(observation 2\\)"),
    list(t = as.Date("2001-01-01") + c(0, 1, 1, 2), problem = "repeated",
         message = "2001-01-02 is the time of observations 2 and 3"),
    list(t = c(1, NA, 3), problem = "missing", message = "NA at position 2"),
    list(t = weekdays_only, problem = "skipped",
         message = paste("skip the same days of every week \\(no time falls on a Saturday or",
                         "Sunday\\): 3 days between 1981-01-02 and 1981-01-05, 3 days",
                         "between 1981-01-09 and 1981-01-12")),
    list(t = opening_hours, problem = "skipped",
         message = "times of every day \\(no time falls at 00:00, 01:00, .*17 hours between"),
    list(t = c(1:10, 10.5, 11:48), problem = "off_grid",
         message = "it steps by 1, but 10.5 lies between 10 and 11"),
    list(t = sort(c(seq(utc, by = "hour", length.out = 50), utc + 9.5 * 3600)),
         problem = "off_grid", message = "steps by 1 hour, but 2021-01-01 09:30:00 UTC lies"),
    list(t = utc + c(0, 1, 2, 3.5, 4.5) * 86400, problem = "off_grid",
         message = "steps by 1 day, but 36 hours between 2021-01-03 UTC and 2021-01-04 12:00:00 UTC"),
    list(t = months, problem = "off_grid",
         message = "31 days between 2001-01-15 and 2001-02-15.*share their day of the month"),
    list(t = c(1:48, 2e7), problem = "sparse",
         message = paste("grid of 20000000 times, 1 apart, for 49 observations .*a gap of",
                         "19999952 between 48 and 2e\\+07")),
    list(t = c(1:48, 200), problem = "outlying",
         message = "last time of x stands apart: a gap of 152 between 48 and 200"),
    list(t = zoo::as.yearmon(c(1990, 2001 + 0:30 / 12)), problem = "outlying",
         message = "first time of x stands apart: 132 months between Jan 1990 and Jan 2001")
  )
  for (case in cases) {
    label <- paste(case$problem, time_label(case$t))
    refusal <- tryCatch(regular_grid(case$t), morvek_time_error = function(e) e)
    expect_s3_class(refusal, "morvek_time_error")
    expect_identical(refusal$problem, case$problem, label = label)
    expect_match(conditionMessage(refusal), case$message, label = label)
    # Every message says what to do.
    expect_match(conditionMessage(refusal), "; (check|keep|order|leave|a regular|give)",
                 label = label)
  }
  # The series is named when there is a name to give; the offending times
  # come with the condition, in the class of the index.
  refusal <- tryCatch(regular_grid(weekdays_only, name = "b"), error = function(e) e)
  expect_match(conditionMessage(refusal), "^the times of series \"b\" skip")
  expect_identical(refusal$name, "b")
  expect_identical(refusal$times[1:2], as.Date(c("1981-01-02", "1981-01-05")))
  expect_error(regular_grid(letters), "must be dates, date-times or numbers")
})

test_that("extreme times end in a refusal that names them, never in a crash", {
  cases <- list(
    list(t = as.Date(NA), message = "NA at position 1"),
    list(t = c(-1.7e308, 1.7e308), message = "span more than numbers can hold"),
    list(t = c(0, 5e-324, 1), message = "fit no regular grid"),
    list(t = c(0, 1e-300, 1), message = "grid of 1e\\+300 times"),
    list(t = c(1:48, 2^53), message = "more than 10 per observation"),
    list(t = c(1, Inf), message = "an infinite time at position 2")
  )
  for (case in cases) {
    expect_error(regular_grid(case$t), case$message, class = "morvek_time_error",
                 label = format(case$t[1]))
  }
  expect_identical(regular_grid(numeric(0))$times, numeric(0))
  expect_identical(regular_grid(as.Date("2001-01-01"))$at, 1L)
})

test_that("a daily series with scattered gaps is filled, a weekday pattern is not", {
  # Random gaps leave no day of the week unobserved; a closed Sunday does.
  set.seed(2)
  days <- seq(as.Date("2010-01-01"), by = "day", length.out = 700)
  scattered <- sort(sample(days, 420))
  expect_identical(regular_grid(scattered)$times, days[days >= min(scattered) &
                                                         days <= max(scattered)])
  no_sundays <- days[format(days, "%u") != "7"]
  expect_error(regular_grid(no_sundays), "no time falls on a Sunday")
  # Weekdays and a few Saturdays are still a calendar of weekdays.
  some_saturdays <- days[format(days, "%u") %in% 1:5 | days %in% days[c(9, 100)]]
  expect_error(regular_grid(some_saturdays),
               "hardly any time falls on a Saturday or Sunday")
})

test_that("the times after a grid are those of the calendar", {
  skip_if_not_installed("zoo")
  berlin <- function(t) as.POSIXct(t, tz = "Europe/Berlin")
  month_end <- function(from, n) seq(as.Date(from), by = "month", length.out = n) - 1
  cases <- list(
    list(given = as.Date("1981-01-01") + 0:3651,
         after = seq(as.Date("1991-01-01"), by = "day", length.out = 800)),
    list(given = month_end("2022-02-01", 23), after = month_end("2024-01-01", 14)),
    list(given = seq(as.Date("2001-01-15"), by = "month", length.out = 30),
         after = seq(as.Date("2003-07-15"), by = "month", length.out = 7)),
    list(given = seq(as.Date("2001-04-01"), by = "quarter", length.out = 9),
         after = seq(as.Date("2003-07-01"), by = "quarter", length.out = 4)),
    # Local midnights before a DST change are followed by local midnights.
    list(given = seq(berlin("2021-03-01"), by = "DSTday", length.out = 27),
         after = seq(berlin("2021-03-28"), by = "DSTday", length.out = 5)),
    list(given = seq(berlin("2021-10-01"), by = "DSTday", length.out = 40),
         after = seq(berlin("2021-11-10"), by = "DSTday", length.out = 3)),
    list(given = seq(berlin("2021-03-27 18:00"), by = "hour", length.out = 6),
         after = seq(berlin("2021-03-28 00:00"), by = "hour", length.out = 5)),
    list(given = zoo::as.yearmon(2001 + 0:23 / 12), after = zoo::as.yearmon(2003 + 0:2 / 12)),
    list(given = 1:10, after = 11:13)
  )
  for (case in cases) {
    expect_identical(grid_after(regular_grid(case$given), length(case$after)), case$after,
                     label = time_label(case$given))
  }
  # The time axis of forecasts is in calendar years.
  axes <- list(
    list(given = as.Date("1981-01-01") + 0:99, axis = c(1981, 365.25)),
    list(given = as.Date("1981-07-01") + 0:99, axis = c(1981 + 181 / 365.25, 365.25)),
    list(given = seq(as.Date("2001-03-31"), by = "week", length.out = 60),
         axis = c(2001 + 89 / 365.25, 365.25 / 7)),
    list(given = seq(as.Date("2001-03-15"), by = "month", length.out = 30), axis = c(2001 + 2 / 12, 12)),
    list(given = seq(as.POSIXct("2021-01-01", tz = "UTC"), by = "hour", length.out = 50),
         axis = c(2021, 8766)),
    list(given = zoo::as.yearqtr(2001.25 + 0:9 / 4), axis = c(2001.25, 4)),
    list(given = c(10, 12, 14), axis = c(10, 0.5))
  )
  for (case in axes) {
    expect_equal(grid_axis(regular_grid(case$given)), case$axis, tolerance = 1e-12,
                 label = time_label(case$given))
  }
})
