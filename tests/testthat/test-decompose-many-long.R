# Long frames as most come, with each key's rows together and many series
# sharing one calendar, and series long enough to be written on their own:
# the result is still that of one fit per series, in the order the keys
# first appear.

test_that("series come in the order their keys first appear, however the rows come", {
  lengths <- c(b = 200, a = 150, short = 20, c = 130)
  s <- batch_fixture(lengths, 7, seed = 300)
  names(s) <- names(lengths)
  rows <- do.call(rbind, lapply(names(s), function(k) {
    data.frame(id = k, t = seq_along(s[[k]]), v = s[[k]])
  }))
  of <- function(k) which(rows$id == k)
  cases <- list(
    together = list(rows = rows, order = c("b", "a", "short", "c")),
    # No key so short that every 64th row misses it.
    together_long = list(rows = rows[rows$id != "short", ], order = c("b", "a", "c")),
    by_time = list(rows = rows[order(rows$t, rows$id), ], order = c("a", "b", "c", "short")),
    # "a" first shows in a few rows, then after "c": "c" is among every 64th
    # row before "a" is, yet "a" comes first.
    returning = list(rows = rows[c(of("b"), of("a")[1:10], of("c"), of("a")[-(1:10)]), ],
                     order = c("b", "a", "c"))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    out <- decompose_many(case$rows, periods = 7, s.window = 7, key = "id", index = "t",
                          value = "v")
    expect_batch(out, list(id = case$order), lapply(s[case$order], seq_along),
                 one_at_a_time(s[case$order], 7, s.window = 7), name, time = "t")
  }
  # Two key columns, each key's rows together.
  two <- cbind(region = rep(c("n", "s"), c(350, 130)), rows[rows$id != "short", ])
  out <- decompose_many(two, periods = 7, s.window = 7, key = c("region", "id"), index = "t",
                        value = "v")
  expect_batch(out, list(region = c("n", "n", "s"), id = c("b", "a", "c")),
               lapply(s[c("b", "a", "c")], seq_along),
               one_at_a_time(s[c("b", "a", "c")], 7, s.window = 7), "two keys", time = "t")
})

test_that("series that share a calendar are checked to their last row", {
  # 61 series of 1,100 days: more rows than one block of the comparison.
  days <- as.Date("2015-01-01") + 0:1099
  s <- batch_fixture(rep(1100, 61), 7, seed = 400)
  panel <- data.frame(id = rep(sprintf("s%02d", 1:61), each = 1100), day = rep(days, 61),
                      v = unlist(s))
  out <- decompose_many(panel, periods = 7, s.window = 7, robust = TRUE, key = "id",
                        index = "day", value = "v")
  expect_identical(out$day, panel$day)
  expected <- one_at_a_time(s, 7, s.window = 7, robust = TRUE)
  for (column in names(expected)) expect_identical(out[[column]], expected[[column]])
  # The last series misses one day, and keeps one more at its end: the same
  # number of rows, another grid.
  last <- nrow(panel) - 1100 + 1:1100
  panel$day[last] <- c(days[-500], days[1100] + 1)
  out <- decompose_many(panel, periods = 7, s.window = 7, key = "id", index = "day",
                        value = "v")
  rows <- out$id == "s61"
  expect_identical(out$day[rows], c(days, days[1100] + 1))
  filled <- append(s[[61]], NA, after = 499)
  expect_identical(out$data[rows], filled)
  expect_identical(out$trend[rows], one_at_a_time(list(filled), 7, s.window = 7)$trend)
  expect_identical(out$trend[!rows], one_at_a_time(s[-61], 7, s.window = 7)$trend)
})

test_that("long series among short and failing ones keep their rows and weights", {
  lengths <- c(1500, 10, 300, 1024, 1023, 40)
  s <- batch_fixture(lengths, 7.5, seed = 500)
  long <- data.frame(k = rep(seq_along(s), lengths), t = sequence(lengths), v = unlist(s))
  times <- lapply(s, seq_along)
  # The series of 10 is too short for stl_frac(), and fails alone.
  fitted <- lengths >= 15
  stl_times <- times
  stl_times[!fitted] <- list(NULL)
  mstl_expected <- suppressWarnings(suppressMessages(one_at_a_time_mstl(s, c(7.5, 30))))
  for (shape in c("list", "frame")) {
    run <- function(...) {
      if (shape == "list") decompose_many(s, ...)
      else decompose_many(long, key = "k", index = "t", value = "v", ...)
    }
    key <- if (shape == "list") list(series = seq_along(s)) else list(k = seq_along(s))
    time <- if (shape == "list") "time" else "t"
    expect_warning(out <- run(periods = 7.5, s.window = 7, robust = TRUE), "1 of 6 series")
    expect_identical(attr(out, "failures")[[names(key)]], 2L)
    expect_batch(out, key, stl_times,
                 one_at_a_time(s[fitted], 7.5, s.window = 7, robust = TRUE),
                 paste(shape, "stl_frac"), time = time)
    # mstl_frac() fits every series, dropping the periods a short one cannot
    # hold, with warnings and a message that the batch collects.
    out <- suppressWarnings(suppressMessages(run(periods = c(7.5, 30))))
    expect_identical(nrow(attr(out, "failures")), 0L)
    expect_identical(nrow(attr(out, "warnings")), 2L)
    expect_batch(out, key, times, mstl_expected, paste(shape, "mstl_frac"), time = time)
  }
})
