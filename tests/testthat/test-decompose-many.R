# decompose_many() must give, for every input shape, the components of one
# stl_frac() call per series, bit for bit, stacked with their keys and times.

test_that("every input shape gives the one-at-a-time components with keys and times", {
  cases <- list(
    local({
      s <- batch_fixture(rep(96, 3), 12, seed = 10)
      x <- stats::ts(do.call(cbind, s), start = c(2001, 1), frequency = 12)
      colnames(x) <- c("north", "south", "east")
      list(label = "named monthly mts, default period",
           run = function() decompose_many(x, s.window = 7),
           keys = list(series = colnames(x)),
           times = rep(list(as.numeric(stats::time(x))), 3),
           expected = one_at_a_time(s, 12, s.window = 7))
    }),
    local({
      s <- batch_fixture(rep(75, 3), 7.5, seed = 20)
      list(label = "plain matrix, fractional period, robust, own key name",
           run = function() decompose_many(do.call(cbind, s), periods = 7.5,
                                           s.window = 11, robust = TRUE, key = "id"),
           keys = list(id = 1:3), times = rep(list(1:75), 3),
           expected = one_at_a_time(s, 7.5, s.window = 11, robust = TRUE))
    }),
    local({
      s <- batch_fixture(c(60, 81, 47), 7.5, seed = 30)
      x <- list(a = s[[1]], b = stats::ts(s[[2]], start = 2000, frequency = 7.5),
                c = s[[3]])
      list(label = "ragged list with a ts among vectors",
           run = function() decompose_many(x, periods = 7.5, s.window = "periodic",
                                           t.degree = 0),
           keys = list(series = c("a", "b", "c")),
           times = list(as.double(1:60), as.numeric(stats::time(x$b)), as.double(1:47)),
           expected = one_at_a_time(s, 7.5, s.window = "periodic", t.degree = 0))
    }),
    local({
      s <- batch_fixture(rep(48, 3), 4, seed = 35)
      x <- list(stats::ts(s[[1]], start = c(1990, 2), frequency = 4),
                stats::ts(s[[2]], start = c(1990, 2), frequency = 4),
                stats::ts(s[[3]], start = c(1991, 2), frequency = 4))
      list(label = "list of ts, two sharing a time base",
           run = function() decompose_many(x, s.window = 7),
           keys = list(series = 1:3),
           times = lapply(x, function(y) as.numeric(stats::time(y))),
           expected = one_at_a_time(s, 4, s.window = 7))
    }),
    local({
      # Two keys; the third series shares its store with the first.
      s <- batch_fixture(c(50, 64, 43), 7, seed = 40)
      starts <- as.Date(c("2020-01-01", "2020-02-10", "2019-12-30"))
      keys <- list(region = factor(c("x", "x", "y"), levels = c("y", "x")),
                   store = c("s1", "s2", "s1"))
      times <- lapply(1:3, function(i) starts[i] + seq_along(s[[i]]) - 1)
      long <- do.call(rbind, lapply(1:3, function(i) {
        data.frame(region = keys$region[i], store = keys$store[i],
                   day = times[[i]], sales = s[[i]])
      }))
      # Most missing values are absent rows, one stays as a row holding NA;
      # the rows come in no particular order.
      gone <- which(is.na(long$sales))[-1]
      long <- long[-gone, ][c(seq(2, nrow(long) - length(gone), by = 2),
                              seq(1, nrow(long) - length(gone), by = 2)), ]
      list(label = "long data frame, two keys, daily dates with gaps",
           run = function() decompose_many(long, periods = 7, s.window = 9,
                                           key = c("region", "store"),
                                           index = "day", value = "sales"),
           keys = keys, times = times, time = "day",
           expected = one_at_a_time(s, 7, s.window = 9))
    }),
    local({
      s <- batch_fixture(c(40, 37), 12, seed = 50)
      s[[1]][c(5, 6)] <- NA
      months <- list(seq(as.Date("2001-03-01"), by = "month", length.out = 40),
                     seq(as.Date("2002-01-01"), by = "month", length.out = 37))
      long <- data.frame(k = rep(c(7L, 3L), lengths(s)), month = do.call(c, months),
                         v = unlist(s))
      long <- long[!is.na(long$v), ]
      list(label = "monthly dates on the first of the month",
           run = function() decompose_many(long, periods = 12, s.window = 7,
                                           key = "k", index = "month", value = "v"),
           keys = list(k = c(7L, 3L)), times = months, time = "month",
           expected = one_at_a_time(s, 12, s.window = 7))
    }),
    local({
      s <- batch_fixture(30, 4, seed = 60)
      ends <- seq(as.Date("2000-04-01"), by = "quarter", length.out = 30) - 1
      long <- data.frame(id = "q", end = ends, v = s[[1]])[!is.na(s[[1]]), ]
      list(label = "quarterly dates on month ends",
           run = function() decompose_many(long, periods = 4, s.window = 7,
                                           key = "id", index = "end", value = "v"),
           keys = list(id = "q"), times = list(ends), time = "end",
           expected = one_at_a_time(s, 4, s.window = 7))
    }),
    local({
      s <- batch_fixture(c(72, 50), 24, seed = 70)
      hours <- list(as.POSIXct("2021-03-01 00:00", tz = "UTC") + 3600 * (0:71),
                    as.POSIXct("2021-03-02 05:00", tz = "UTC") + 3600 * (0:49))
      long <- data.frame(meter = rep(c("m1", "m2"), lengths(s)),
                         at = do.call(c, hours), kwh = unlist(s))
      long <- long[!is.na(long$kwh), ]
      list(label = "hourly date-times",
           run = function() decompose_many(long, periods = 24, s.window = 7,
                                           key = "meter", index = "at", value = "kwh"),
           keys = list(meter = c("m1", "m2")), times = hours, time = "at",
           expected = one_at_a_time(s, 24, s.window = 7))
    }),
    local({
      s <- batch_fixture(55, 5.5, seed = 80)
      long <- data.frame(fortnight = 2L * (1:55) + 10L, y = s[[1]])[!is.na(s[[1]]), ]
      list(label = "integer index in steps of 2, no key",
           run = function() decompose_many(long, periods = 5.5, s.window = 7,
                                           key = NULL, index = "fortnight", value = "y"),
           keys = list(), times = list(2L * (1:55) + 10L), time = "fortnight",
           expected = one_at_a_time(s, 5.5, s.window = 7))
    }),
    local({
      s <- batch_fixture(40, 6, seed = 90)
      list(label = "a single vector",
           run = function() decompose_many(s[[1]], periods = 6, s.window = 7),
           keys = list(series = 1L), times = list(1:40),
           expected = one_at_a_time(s, 6, s.window = 7))
    })
  )
  for (case in cases) {
    expect_batch(case$run(), case$keys, case$times, case$expected, case$label,
                 if (is.null(case[["time"]])) "time" else case[["time"]])
  }
})

test_that("zoo and xts series keep their dates", {
  skip_if_not_installed("zoo")
  s <- batch_fixture(rep(50, 2), 7, seed = 165)
  days <- as.Date("2021-06-01") + 0:49
  z <- zoo::zoo(cbind(a = s[[1]], b = s[[2]]), days)
  expected <- one_at_a_time(s, 7, s.window = 7)
  expect_batch(decompose_many(z, periods = 7, s.window = 7), list(series = c("a", "b")),
               list(days, days), expected, "zoo matrix")
  expect_batch(decompose_many(list(a = z[, 1], b = z[, 2]), periods = 7, s.window = 7),
               list(series = c("a", "b")), list(days, days), expected, "list of zoo")
  skip_if_not_installed("xts")
  expect_batch(decompose_many(xts::as.xts(z), periods = 7, s.window = 7),
               list(series = c("a", "b")), list(days, days), expected, "xts")
})

test_that("several periods give the one-at-a-time mstl_frac() components", {
  s <- batch_fixture(c(400, 365, 40, 12), 30.5, seed = 170)
  s[[4]][3] <- NA
  long <- data.frame(site = rep(c("p", "q", "r", "t", "u"), c(lengths(s), 20)),
                     day = as.Date("2022-01-01") + c(unlist(lapply(lengths(s), seq_len)), 1:20),
                     v = c(unlist(s), rep(NA, 20)))
  long <- long[!is.na(long$v) | long$site == "u", ]
  # Periods in any order; s.window follows their order, as in mstl_frac().
  res <- collect_warnings(decompose_many(long, periods = c(30.5, 7), s.window = c(13, 7),
                                         key = "site", index = "day", value = "v"))
  expected <- suppressWarnings(suppressMessages(
    one_at_a_time_mstl(s, c(30.5, 7), s.window = c(13, 7))))
  days <- lapply(lengths(s), function(n) as.Date("2022-01-01") + seq_len(n))
  expect_batch(res$value, list(site = c("p", "q", "r", "t", "u")), c(days, list(NULL)),
               expected, "two periods", "day")
  # The 40-day series holds 30.5 only once and the 12-day one holds no period
  # twice: mstl_frac() drops them, warning and noting it, and the columns are NA.
  expect_true(all(is.na(res$value$seasonal30.5[res$value$site %in% c("r", "t")])))
  expect_false(anyNA(res$value$seasonal7[res$value$site == "r"]))
  expect_identical(attr(res$value, "warnings")$site, c("r", "t"))
  expect_match(attr(res$value, "warnings")$message[[1]], "^dropping period 30.5")
  expect_identical(attr(res$value, "messages")$site, "t")
  expect_identical(attr(res$value, "failures")$site, "u")
  expect_identical(attr(res$value, "periods"), c(7, 30.5))
  expect_length(res$warnings, 2L)
  expect_length(res$messages, 1L)

  skip_if_not_installed("forecast")
  m <- forecast::msts(do.call(cbind, batch_fixture(rep(200, 2), 7, seed = 180)),
                      seasonal.periods = c(7, 30.5))
  cols <- lapply(1:2, function(j) forecast::msts(m[, j], seasonal.periods = c(7, 30.5)))
  expect_batch(decompose_many(m), list(series = colnames(m)),
               rep(list(as.numeric(stats::time(m))), 2),
               one_at_a_time_mstl(cols, c(7, 30.5)), "msts matrix")
})

test_that("periods too close to tell apart fail their series as mstl_frac refuses them", {
  # Matched by rounded period, both columns would hold the first period's
  # seasonal, and data - components would be far from zero.
  y <- generated_series(120, 12, seed = 240)$y
  periods <- c(12, 12.000000001)
  refusal <- tryCatch(mstl_frac(y, periods = periods), error = conditionMessage)
  expect_match(refusal, "periods 12 and 12.000000001 are too close to tell apart")
  out <- suppressWarnings(decompose_many(list(a = y, b = y), periods = periods))
  expect_identical(nrow(out), 0L)
  expect_identical(attr(out, "failures")$message, rep(refusal, 2))
})

test_that("periods a few hundredths apart keep their own seasonal columns", {
  y <- generated_series(600, 30.44, seed = 241)$y
  periods <- c(30.44, 30.5)
  out <- decompose_many(list(a = y), periods = periods)
  fit <- unclass(mstl_frac(y, periods = periods))
  expect_identical(grep("^seasonal", names(out), value = TRUE),
                   c("seasonal30.44", "seasonal30.5"))
  expect_identical(out$seasonal30.44, as.numeric(fit[, 3]))
  expect_identical(out$seasonal30.5, as.numeric(fit[, 4]))
})

test_that("failing series are reported once and the others still match", {
  s <- batch_fixture(c(60, 52, 70), 7.5, seed = 100)
  x <- list(good1 = s[[1]], short = 1:10, missing = rep(NA_real_, 40),
            good2 = s[[2]], text = letters, empty = NULL, good3 = s[[3]])
  res <- collect_warnings(decompose_many(x, periods = 7.5, s.window = 7))
  expect_length(res$warnings, 1L)
  expect_match(res$warnings, "^4 of 7 series could not be decomposed")
  expect_match(res$warnings, "short: x must hold at least two full periods")
  expect_match(res$warnings, "and 1 more")
  failures <- attr(res$value, "failures")
  expect_identical(failures$series, c("short", "missing", "text", "empty"))
  expect_match(failures$message[[2]], "non-missing")
  expect_identical(failures$message[[3]], "series \"text\" holds values of class character, not numbers")
  expect_identical(failures$message[[4]], "series \"empty\" holds nothing, not numbers")
  expect_batch(res$value, list(series = names(x)),
               list(1:60, NULL, NULL, 1:52, NULL, NULL, 1:70),
               one_at_a_time(s, 7.5, s.window = 7), "list with failures")

  # Unusable times fail only their own series; the grid comes from the
  # typical series, not from the off-grid one.
  ok <- batch_fixture(c(45, 45), 7, seed = 110)
  long <- data.frame(
    id = rep(c("ok1", "dup", "off", "nat", "ok2"), each = 45),
    t = c(1:45, c(1:44, 44), c(1:44, 44.5), c(1:44, NA), 3:47),
    v = c(ok[[1]], rep(1, 45 * 3), ok[[2]]))
  res <- collect_warnings(decompose_many(long, periods = 7, s.window = 7,
                                         key = "id", index = "t", value = "v"))
  expect_length(res$warnings, 1L)
  failures <- attr(res$value, "failures")
  expect_identical(failures$id, c("dup", "off", "nat"))
  patterns <- c("^the times of series \"dup\" must not repeat: 44 ",
                "^the times of series \"off\" fit no regular grid: .* 44.5",
                "^the times of series \"nat\" must all be known")
  for (i in 1:3) expect_match(failures$message[[i]], patterns[[i]])
  expect_batch(res$value, list(id = c("ok1", "dup", "off", "nat", "ok2")),
               list(as.double(1:45), NULL, NULL, NULL, as.double(3:47)),
               one_at_a_time(ok, 7, s.window = 7), "frame with failures", "t")
})

test_that("kept fits are the one-at-a-time fits, named by key", {
  s <- batch_fixture(c(40, 33), 6.5, seed = 130)
  long <- data.frame(shop = rep(c("a", "b"), lengths(s)), dept = "food",
                     t = c(seq_along(s[[1]]), seq_along(s[[2]])), v = unlist(s))
  long <- rbind(long, data.frame(shop = "c", dept = "toys", t = 1:3, v = 1))
  out <- suppressWarnings(
    decompose_many(long, periods = 6.5, s.window = 7, key = c("shop", "dept"),
                   index = "t", value = "v", keep_fits = TRUE))
  fits <- attr(out, "fits")
  expect_identical(names(fits), c("a/food", "b/food", "c/toys"))
  expect_null(fits[["c/toys"]])
  for (i in 1:2) {
    one <- stl_frac(s[[i]], s.window = 7, period = 6.5)
    expect_identical(fits[[i]][names(fits[[i]]) != "call"], one[names(one) != "call"])
  }
  expect_identical(fits[[1]]$call, quote(stl_frac(x = y, s.window = 7, period = 6.5)))
  expect_null(attr(decompose_many(s, periods = 6.5, s.window = 7), "fits"))
})

test_that("warnings and messages of fits are collected and summarised once", {
  # stl_frac() converts its input with as.double(), which speaks up for this
  # class.
  registerS3method("as.double", "noisy_series", function(x, ...) {
    warning("converted a noisy series")
    message("noted")
    as.double(unclass(x))
  })
  s <- batch_fixture(rep(40, 3), 6, seed = 140)
  x <- list(calm = s[[1]], noisy = structure(s[[2]], class = "noisy_series"),
            short = structure(1:3, class = "noisy_series"), calm2 = s[[3]])
  res <- collect_warnings(decompose_many(x, periods = 6, s.window = 7))
  expect_length(res$warnings, 2L)
  expect_match(res$warnings[[2]], "^2 warnings from the fits of 2 series")
  expect_identical(attr(res$value, "warnings"),
                   data.frame(series = c("noisy", "short"),
                              message = "converted a noisy series"))
  expect_identical(attr(res$value, "messages"),
                   data.frame(series = c("noisy", "short"), message = "noted"))
  expect_length(res$messages, 1L)
  expect_match(res$messages, "^2 messages from the fits of 2 series")
  expect_identical(attr(res$value, "failures")$series, "short")
  expect_batch(res$value, list(series = names(x)), list(1:40, 1:40, NULL, 1:40),
               one_at_a_time(s, 6, s.window = 7), "noisy list")
})

test_that("progress is signalled through progressr in blocks, and only there", {
  skip_if_not_installed("progressr")
  s <- batch_fixture(rep(30, 5), 6, seed = 150)
  x <- rep(s, 50)
  x[[7]] <- 1:3
  amounts <- numeric(0)
  count <- function(p) if (identical(p$type, "update")) amounts <<- c(amounts, p$amount)
  local({
    old <- options(progressr.enable = TRUE)
    on.exit(options(old))
    out <- withCallingHandlers(
      suppressWarnings(decompose_many(x, periods = 6, s.window = 7)),
      progression = count)
    expect_identical(sum(amounts), 250)
    expect_lte(length(amounts), 126L)
    # Enabled but with no handler, nothing is printed.
    expect_silent(decompose_many(s, periods = 6, s.window = 7))
    # From workers, with more chunks than workers, every series is counted
    # once.
    skip_if_not_installed("future")
    amounts <<- numeric(0)
    with_plan(future::multisession, workers = 2, withCallingHandlers(
      suppressWarnings(decompose_many(x, periods = 6, s.window = 7, chunk_size = 40)),
      progression = count))
    expect_identical(sum(amounts), 250)
  })
})

test_that("empty input gives an empty frame with the columns", {
  out <- decompose_many(list(), periods = 12, s.window = 7)
  expect_identical(names(out), c("series", "time", "data", "trend", "seasonal",
                                 "remainder", "weight"))
  expect_identical(nrow(out), 0L)
  frame <- data.frame(k = character(0), t = numeric(0), v = numeric(0))
  out <- decompose_many(frame, periods = 7.5, s.window = 7, key = "k",
                        index = "t", value = "v")
  expect_identical(dim(out), c(0L, 7L))
  expect_identical(nrow(attr(out, "failures")), 0L)
})

test_that("bad arguments stop the whole call with a message naming them", {
  m <- do.call(cbind, batch_fixture(rep(30, 2), 6, seed = 160))
  long <- data.frame(k = "a", t = 1:30, v = m[, 1], txt = "x")
  cases <- list(
    list(list(m, periods = 6), "^s.window must be given"),
    list(list(m, periods = 6, s.window = 7, s.windw = 3), "unknown settings in \\.\\.\\.: s.windw"),
    list(list(m, periods = 6, 7), "must be named"),
    list(list(m, periods = 6, s.window = 7, s.window = 9), "must not repeat"),
    list(list(m, s.window = 7), "^periods must be given"),
    list(list(list(m[, 1], m[, 2]), s.window = 7), "^periods must be given"),
    list(list(m, periods = 1, s.window = 7), "^periods must be finite"),
    list(list(m, periods = c(6, NA), s.window = 7), "^periods must be finite"),
    list(list(m, periods = "6", s.window = 7), "^periods must be finite"),
    list(list(m, periods = c(6, 6), s.window = 7), "^periods must not repeat"),
    list(list(m, periods = 6, s.window = 7, keep_fits = NA), "^keep_fits must"),
    list(list(m, periods = 6, s.window = 7, chunk_size = 0), "^chunk_size must"),
    list(list(m, periods = 6, s.window = 7, key = "trend"), "^key must not"),
    list(list(m, periods = 6, s.window = 7, key = c("a", "b")), "^key must be"),
    list(list(m, periods = 6, s.window = 7, index = "t"), "^index and value apply"),
    list(list(letters, periods = 6, s.window = 7), "^x must be a matrix"),
    list(list(array(1, c(30, 2, 2)), periods = 6, s.window = 7), "^x must be a matrix"),
    list(list(long, periods = 6, s.window = 7, index = "t", value = "v"), "^key must name"),
    list(list(long, periods = 6, s.window = 7, key = "k", value = "v"), "^index must name"),
    list(list(long, periods = 6, s.window = 7, key = "k", index = "t"), "^value must name"),
    list(list(long, periods = 6, s.window = 7, key = "kk", index = "t", value = "v"),
         "^key must name columns"),
    list(list(long, periods = 6, s.window = 7, key = "k", index = "txt", value = "v"),
         "^index must name a column of numbers"),
    list(list(long, periods = 6, s.window = 7, key = "k", index = "t", value = "txt"),
         "^value must name a numeric"),
    list(list(long, periods = 6, s.window = 7, key = "k", index = "t", value = "t"),
         "must name different columns"),
    list(list(long, periods = 6, s.window = 7, key = "k", index = c("t", "v"), value = "v"),
         "^index must name one column")
  )
  for (case in cases) {
    expect_error(do.call(decompose_many, case[[1]]), case[[2]],
                 label = deparse1(names(case[[1]])))
  }
})

test_that("an interrupt or a time limit ends a batch rather than one series", {
  s <- batch_fixture(rep(40, 12), 6, seed = 220)
  fitted <- 0L
  # The fourth series meets an interrupt, as a user's Ctrl-C would arrive.
  interrupting <- function(x) {
    fitted <<- fitted + 1L
    if (fitted == 4L) signalCondition(structure(class = c("interrupt", "condition"), list()))
    x
  }
  slow <- function(x) {
    fitted <<- fitted + 1L
    Sys.sleep(0.1)
    x
  }
  limited <- function(seconds, code) {
    setTimeLimit(elapsed = seconds, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf))
    code
  }
  got <- tryCatch(decompose_many(s, periods = 6, s.window = 7, na.action = interrupting),
                  interrupt = function(e) "interrupted")
  expect_identical(got, "interrupted")
  expect_identical(fitted, 4L)
  fitted <- 0L
  got <- tryCatch(limited(0.35, decompose_many(s, periods = 6, s.window = 7, na.action = slow)),
                  error = conditionMessage)
  expect_identical(got, "reached elapsed time limit")
  expect_lt(fitted, 12L)
  # An ordinary error of a fit stays that series' failure.
  failing <- function(x) if (identical(x[[1]], s[[2]][[1]])) stop("no fit for this one") else x
  out <- suppressWarnings(decompose_many(s, periods = 6, s.window = 7, na.action = failing))
  expect_identical(attr(out, "failures")$message, "no fit for this one")
})

test_that("keys from several columns never merge, whatever their values", {
  # Codes joined without a separator would make (a1, b11) and (a11, b1) one
  # key; 13 series here would become 12.
  first <- paste0("a", c(1:11, 1, 11))
  second <- paste0("b", c(1:11, 11, 1))
  long <- data.frame(k1 = rep(first, each = 30), k2 = rep(second, each = 30),
                     t = rep(1:30, 13), v = rep(seq_len(13), each = 30) + sin(1:30))
  out <- decompose_many(long, periods = 6, s.window = 7, key = c("k1", "k2"),
                        index = "t", value = "v")
  expect_identical(nrow(unique(out[c("k1", "k2")])), 13L)
  expect_identical(out$k1, long$k1)
  expect_identical(out$k2, long$k2)
  expect_identical(out$data, long$v)
  # Factor keys with levels in another order than they appear, and rows in
  # reverse: the series come in the order their keys first appear, each in
  # order of time.
  long$k1 <- factor(long$k1, levels = rev(unique(first)))
  out <- decompose_many(long[nrow(long):1, ], periods = 6, s.window = 7, key = c("k1", "k2"),
                        index = "t", value = "v")
  expected <- long[order(-rep(1:13, each = 30), long$t), ]
  expect_identical(out$k1, expected$k1)
  expect_identical(out$k2, expected$k2)
  expect_identical(out$data, expected$v)
})

test_that("names that do not tell series apart are refused, naming them", {
  s <- batch_fixture(rep(30, 3), 6, seed = 230)
  m <- do.call(cbind, s)
  cases <- list(
    list(x = stats::setNames(s, c("a", "b", "a")), message = "several elements named \"a\""),
    list(x = stats::setNames(s, c("a", NA, "c")), message = "elements without a name \\(2\\)"),
    list(x = stats::setNames(s, c("a", "", "")), message = "elements without a name \\(2, 3\\)"),
    list(x = `colnames<-`(m, c("u", "v", "v")), message = "several columns named \"v\"")
  )
  for (case in cases) {
    expect_error(decompose_many(case$x, periods = 6, s.window = 7), case$message)
  }
  # Keys of a long frame: rows without a key would make a series of their own.
  long <- data.frame(k = rep(c("a", "b", "c"), each = 30), f = factor(rep(1:3, each = 30)),
                     t = rep(1:30, 3), v = unlist(s))
  frames <- list(
    list(replace(long, "k", list(replace(long$k, c(31, 35), NA))),
         "^key column k holds missing or empty keys in 2 row\\(s\\) \\(31, 35\\)"),
    list(replace(long, "k", list(replace(long$k, 90, ""))), "^key column k .* \\(90\\)"),
    list(replace(long, "f", list(replace(long$f, 2, NA))), "^key column f holds missing keys"))
  for (case in frames) {
    expect_error(decompose_many(case[[1]], periods = 6, s.window = 7, key = c("f", "k"),
                                index = "t", value = "v"), case[[2]])
  }
})

test_that("a list element that cannot be a series fails alone, named", {
  s <- batch_fixture(rep(30, 2), 6, seed = 231)
  # 2^31 values without memory for them: a compact sequence.
  x <- list(a = s[[1]], huge = seq_len(2^31), text = letters, b = s[[2]])
  out <- suppressWarnings(decompose_many(x, periods = 6, s.window = 7))
  expect_identical(attr(out, "failures"), data.frame(
    series = c("huge", "text"),
    message = c("series \"huge\" holds 2147483648 values, more than a series can hold (2147483647)",
                "series \"text\" holds values of class character, not numbers")))
  expect_batch(out, list(series = names(x)), list(1:30, NULL, NULL, 1:30),
               one_at_a_time(s, 6, s.window = 7), "list with a huge element")
})

test_that("series fitted with the settings checked once match their own stl_frac() calls", {
  # Far from unit scale, robust and with integer and ts series among them:
  # what each stl_frac() call does to its series must happen to each alike.
  s <- batch_fixture(c(40, 75, 122), 9.5, seed = 300)
  s[[1]] <- s[[1]] * 2^60
  s[[2]] <- stats::ts(s[[2]] * 2^-70, frequency = 9.5)
  s[[4]] <- as.integer(round(100 * s[[3]]))
  s[[5]] <- replace(s[[3]], 4, Inf)
  cases <- list(
    list(s.window = 7, robust = TRUE),
    list(s.window = "per", t.window = 21, s.jump = 2),
    list(s.window = 11, s.degree = 1, inner = 3, outer = 2)
  )
  for (settings in cases) {
    out <- suppressWarnings(do.call(decompose_many, c(list(s, periods = 9.5), settings)))
    ok <- 1:4
    expected <- do.call(one_at_a_time, c(list(s[ok], 9.5), settings))
    label <- paste(names(settings), settings, collapse = ", ")
    for (column in names(expected)) {
      expect_identical(out[[column]], expected[[column]], label = paste(label, column))
    }
    expect_identical(attr(out, "failures")$message,
                     "x must not hold infinite values: x[4] is Inf", label = label)
  }
})
