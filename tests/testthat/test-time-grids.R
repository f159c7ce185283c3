# The grids of a batch of series in one call are those of each series alone.

regular_grid <- morvek:::regular_grid
regular_grids <- morvek:::regular_grids

# Each series of a batch against regular_grid() of its own times.
expect_batch_grids <- function(series_times, label) {
  names(series_times) <- paste0("s", seq_along(series_times))
  times <- do.call(c, unname(series_times))
  series <- rep(seq_along(series_times), lengths(series_times))
  set.seed(1)
  shuffle <- sample(length(times))
  times <- times[shuffle]
  series <- series[shuffle]
  grids <- regular_grids(times, series, names(series_times))
  for (s in seq_along(series_times)) {
    rows <- which(series == s)
    alone <- tryCatch(regular_grid(times[rows], name = names(series_times)[s], sort = TRUE),
                      error = function(e) e)
    what <- sprintf("%s, series %d", label, s)
    if (inherits(alone, "error")) {
      expect_identical(grids$problem[s], conditionMessage(alone), label = what)
      expect_true(all(is.na(grids$at[rows])), label = what)
      next
    }
    expect_identical(grids$problem[s], NA_character_, label = what)
    expect_identical(grids$at[rows], alone$at, label = what)
    expect_identical(grids$size[s], length(alone$times), label = what)
    expect_identical(grids$unit[s], alone$unit, label = what)
    expect_equal(grids$step[s], alone$step, label = what)
    expect_identical(grids$times(s), alone$times, label = what)
  }
  ok <- which(is.na(grids$problem))
  expect_identical(grids$times(ok), do.call(c, lapply(ok, function(s) {
    regular_grid(times[series == s], sort = TRUE)$times
  })), label = label)
}

test_that("a batch's grids are those of each series alone", {
  skip_if_not_installed("zoo")
  day <- function(from, n, by = "day") seq(as.Date(from), by = by, length.out = n)
  weekdays_only <- day("1981-01-01", 60)
  weekdays_only <- weekdays_only[!format(weekdays_only, "%u") %in% c("6", "7")]
  dates <- list(day("2001-01-01", 50), day("2001-01-01", 50)[-(10:12)],
                day("2001-01-03", 40, "week"), day("2001-01-15", 36, "month"),
                day("2000-02-01", 36, "month") - 1, day("2001-04-01", 12, "quarter")[-3],
                day("1990-01-01", 10, "year"), weekdays_only,
                as.Date("2001-01-01") + c(0, 1, 1, 2), day("2001-01-01", 20)[c(1:19, 20)] + c(rep(0, 19), 400),
                day("2001-01-31", 3, "month"), as.Date("2001-01-01"),
                # Month ends but one: no day of the month is shared.
                replace(day("2001-02-01", 24, "month") - 1, 3, as.Date("2001-03-30")))
  utc <- function(from, n, by) seq(as.POSIXct(from, tz = "UTC"), by = by, length.out = n)
  utc_times <- list(utc("2021-01-01", 100, "hour"), utc("2021-01-01", 100, "hour")[-(5:7)],
                    utc("2001-01-01", 30, "month"), utc("2001-01-01", 30, "month")[-4],
                    utc("2021-01-01 06:00", 40, "day"), utc("2021-01-01", 40, "15 min")[-9])
  berlin <- function(from, n, by) seq(as.POSIXct(from, tz = "Europe/Berlin"), by = by,
                                       length.out = n)
  local_times <- list(berlin("2021-03-20", 30, "DSTday"), berlin("2021-03-27", 48, "hour"),
                      berlin("2021-01-01", 20, "DSTday"), berlin("2001-01-01", 24, "month"))
  numbers <- list(as.numeric(1:30), c(1:10, 12:30) + 0, seq(0.5, by = 0.25, length.out = 20),
                  1990 + (0:47) / 12, c(1:48, 2e7), c(1:10, 10.5, 11:20))
  months <- list(zoo::as.yearmon(2001 + 0:23 / 12), zoo::as.yearmon(2001 + c(0:10, 13:23) / 12),
                 zoo::as.yearmon(2001 + c(0, 3, 6, 9, 12) / 12))
  batches <- list(dates = dates, utc = utc_times, local = local_times, numbers = numbers,
                  integers = list(1:30, c(1:10, 15:30), c(5L, 5L, 6L)), yearmon = months)
  for (name in names(batches)) expect_batch_grids(batches[[name]], name)
})

test_that("a batch refuses bad arguments, and times of no time class fail every series", {
  expect_error(regular_grids(1:3, c(1, NA, 2)), "^series must give")
  grids <- regular_grids(letters[1:4], c(1, 1, 2, 2))
  expect_match(grids$problem, "must be dates, date-times or numbers")
  expect_length(grids$problem, 2L)
})
