# Every series of a batch lies on its own regular grid: the components of
# each equal the single fit of its values with the missing times filled
# with NA by hand, and an odd series fails alone without changing the rows
# of any other.

# A series on the full grid `times`, observed at all but `gone`: the long
# rows of the observations, and the fit of the NA-filled values.
gappy_case <- function(id, times, gone, period, seed) {
  # seq() of date-times gives integers at some steps; a column of mixed
  # series holds doubles.
  storage.mode(times) <- "double"
  y <- generated_series(length(times), period, seed = seed)$y
  filled <- y
  filled[gone] <- NA
  list(rows = data.frame(id = id, t = times[-gone], v = y[-gone]), times = times,
       filled = filled)
}

test_that("each series of a long frame is fitted on its own grid, as alone", {
  month <- function(from, n) seq(as.Date(from), by = "month", length.out = n)
  utc_month <- function(from, n) seq(as.POSIXct(from, tz = "UTC"), by = "month", length.out = n)
  cases <- list(
    dates = list(
      gappy_case("first", month("2001-01-01", 60), c(5, 30), 12, 1),
      gappy_case("fifteenth", month("2003-06-15", 48), 20:22, 12, 2),
      gappy_case("ends", month("2001-02-01", 50) - 1, 7, 12, 3),
      # A weekly series in a monthly batch keeps its weekly step.
      gappy_case("weekly", seq(as.Date("2001-01-03"), by = "week", length.out = 40), 9, 12, 4)),
    utc = list(
      gappy_case("m1", utc_month("2001-01-01", 48), 3, 12, 5),
      gappy_case("m15", utc_month("2001-01-15 06:00", 36), 30, 12, 6)),
    local_days = list(
      # Local midnight across the spring and autumn changes of clock.
      gappy_case("berlin", seq(as.POSIXct("2021-03-01", tz = "Europe/Berlin"), by = "DSTday",
                               length.out = 250), c(27, 28, 240), 7, 7),
      gappy_case("hourly", seq(as.POSIXct("2021-03-25", tz = "Europe/Berlin"), by = "hour",
                               length.out = 200), 60:70, 7, 8)),
    daily = list(
      gappy_case("days", as.Date("2020-01-01") + 0:99, c(3, 50:60), 7, 9),
      gappy_case("weeks", as.Date("2020-01-06") + 7 * (0:29), 12, 7, 10))
  )
  for (name in names(cases)) {
    batch <- cases[[name]]
    long <- do.call(rbind, lapply(batch, `[[`, "rows"))
    # Rows in no particular order.
    long <- long[rev(seq_len(nrow(long))), ]
    out <- decompose_many(long, periods = 7, s.window = 7, key = "id", index = "t",
                          value = "v")
    expect_identical(nrow(attr(out, "failures")), 0L, label = name)
    for (s in batch) {
      rows <- out$id == s$rows$id[[1]]
      one <- stl_frac(s$filled, s.window = 7, period = 7)
      what <- paste(name, s$rows$id[[1]])
      expect_identical(out$t[rows], s$times, label = what)
      expect_identical(out$data[rows], s$filled, label = what)
      expect_identical(out$trend[rows], as.numeric(one$time.series[, "trend"]), label = what)
      expect_identical(out$remainder[rows], as.numeric(one$time.series[, "remainder"]),
                       label = what)
    }
  }
})

test_that("an odd series fails alone, named, and leaves every other row as it was", {
  good <- list(gappy_case("a", as.Date("2020-01-01") + 0:59, 10, 7, 21),
               gappy_case("b", as.Date("2020-03-01") + 0:69, 40:41, 7, 22))
  weekdays <- as.Date("1981-01-01") + 0:69
  weekdays <- weekdays[!format(weekdays, "%u") %in% c("6", "7")]
  odd <- list(
    list(rows = data.frame(id = "weekdays", t = weekdays, v = seq_along(weekdays)),
         message = "^the times of series \"weekdays\" skip the same days .*1981-01-02"),
    list(rows = data.frame(id = "far", t = as.Date(c(0:47, 2e4), origin = "1970-01-01"), v = 1:49),
         message = "^the times of series \"far\" .*1970-02-17 .*2024-10-04"),
    list(rows = data.frame(id = "repeated", t = as.Date("2020-01-01") + c(0:40, 40), v = 1:42),
         message = "^the times of series \"repeated\" must not repeat: 2020-02-10"),
    list(rows = data.frame(id = "sparse", t = as.Date("2020-01-01") + c(0:5, 200:210),
                           v = 1:17),
         message = paste0("^the times of series \"sparse\" would need a grid of 211 times, ",
                          "1 day apart.*2020-01-06 and 2020-07-19")))
  alone <- decompose_many(do.call(rbind, lapply(good, `[[`, "rows")), periods = 7,
                          s.window = 7, key = "id", index = "t", value = "v")
  for (case in odd) {
    long <- do.call(rbind, list(good[[1]]$rows, case$rows, good[[2]]$rows))
    out <- suppressWarnings(decompose_many(long, periods = 7, s.window = 7, key = "id",
                                           index = "t", value = "v"))
    failures <- attr(out, "failures")
    expect_identical(failures$id, case$rows$id[[1]])
    expect_match(failures$message, case$message)
    attributes(out) <- attributes(alone)
    expect_identical(out, alone, label = case$rows$id[[1]])
  }
  # The outlying time in plain numbers, as a mistyped time would come.
  long <- data.frame(id = rep(c("ok", "typo"), c(48, 49)), t = c(1:48, 1:48, 2e7),
                     v = c(good[[1]]$filled[1:48], 1:49))
  out <- suppressWarnings(decompose_many(long, periods = 7, s.window = 7, key = "id",
                                         index = "t", value = "v"))
  expect_match(attr(out, "failures")$message,
               "^the times of series \"typo\" would need a grid of 20000000 times.*between 48 and 2e\\+07")
  expect_identical(nrow(out), 48L)
})

test_that("lists and matrices of zoo and xts series are filled on their own grids", {
  skip_if_not_installed("zoo")
  days <- as.Date("2021-01-01") + 0:89
  a <- generated_series(90, 7, seed = 31)$y
  b <- generated_series(90, 7, seed = 32)$y
  gone <- c(20:25, 70)
  filled <- replace(a, gone, NA)
  weekly <- zoo::zoo(b[1:40], as.Date("2021-01-04") + 7 * c(0:9, 12:41))
  weekly_filled <- c(b[1:10], NA, NA, b[11:40])
  x <- list(gappy = zoo::zoo(a[-gone], days[-gone]), whole = zoo::zoo(b, days),
            weekly = weekly,
            odd = zoo::zoo(1:30, as.Date("2021-01-01") + cumsum(c(0, rep(c(1, 2), 14), 1.5))))
  out <- suppressWarnings(decompose_many(x, periods = 7, s.window = "periodic"))
  expect_identical(attr(out, "failures")$series, "odd")
  expect_match(attr(out, "failures")$message, "^the times of series \"odd\"")
  expected <- list(gappy = filled, whole = b, weekly = weekly_filled)
  for (name in names(expected)) {
    rows <- out$series == name
    one <- stl_frac(expected[[name]], s.window = "periodic", period = 7)
    expect_identical(out$data[rows], expected[[name]], label = name)
    expect_identical(out$seasonal[rows], as.numeric(one$time.series[, "seasonal"]), label = name)
  }
  expect_identical(out$time[out$series == "gappy"], days)
  expect_identical(out$time[out$series == "weekly"], as.Date("2021-01-04") + 7 * (0:41))

  # The columns of a matrix share its index, filled once; one gappy series
  # alone is a series as well.
  z <- zoo::zoo(cbind(p = a, q = b)[-gone, ], days[-gone])
  out <- decompose_many(z, periods = 7, s.window = "periodic")
  expect_identical(out$data, c(filled, replace(b, gone, NA)))
  expect_identical(out$time, c(days, days))
  out <- decompose_many(z[, "p"], periods = 7, s.window = "periodic")
  expect_identical(out$data, filled)
  skip_if_not_installed("xts")
  out <- decompose_many(list(x = xts::as.xts(x$gappy)), periods = 7, s.window = "periodic")
  expect_identical(out$data, filled)
  expect_identical(out$time, days)
})
