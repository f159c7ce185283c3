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
           keys = keys, times = times,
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
           keys = list(k = c(7L, 3L)), times = months,
           expected = one_at_a_time(s, 12, s.window = 7))
    }),
    local({
      s <- batch_fixture(30, 4, seed = 60)
      ends <- seq(as.Date("2000-04-01"), by = "quarter", length.out = 30) - 1
      long <- data.frame(id = "q", end = ends, v = s[[1]])[!is.na(s[[1]]), ]
      list(label = "quarterly dates on month ends",
           run = function() decompose_many(long, periods = 4, s.window = 7,
                                           key = "id", index = "end", value = "v"),
           keys = list(id = "q"), times = list(ends),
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
           keys = list(meter = c("m1", "m2")), times = hours,
           expected = one_at_a_time(s, 24, s.window = 7))
    }),
    local({
      s <- batch_fixture(55, 5.5, seed = 80)
      long <- data.frame(fortnight = 2L * (1:55) + 10L, y = s[[1]])[!is.na(s[[1]]), ]
      list(label = "integer index in steps of 2, no key",
           run = function() decompose_many(long, periods = 5.5, s.window = 7,
                                           key = NULL, index = "fortnight", value = "y"),
           keys = list(), times = list(2L * (1:55) + 10L),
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
    expect_batch(case$run(), case$keys, case$times, case$expected, case$label)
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
               expected, "two periods")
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
  expect_match(failures$message[[3]], "^x must be a numeric vector")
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
  expect_identical(attr(res$value, "failures"),
                   data.frame(id = c("dup", "off", "nat"),
                              message = c("index holds repeated times",
                                          "index holds times that are not whole steps of 1 from the first",
                                          "index holds missing or infinite times")))
  expect_batch(res$value, list(id = c("ok1", "dup", "off", "nat", "ok2")),
               list(as.double(1:45), NULL, NULL, NULL, as.double(3:47)),
               one_at_a_time(ok, 7, s.window = 7), "frame with failures")
})

test_that("results are identical under multisession workers and any chunking", {
  skip_if_not_installed("future")
  s <- batch_fixture(c(60, 41, 90, 75, 52, 66, 48), 7.5, seed = 120)
  x <- c(s[1:3], list(1:5), s[4:7])
  names(x) <- paste0("s", seq_along(x))
  run <- function(...) {
    suppressWarnings(decompose_many(x, periods = 7.5, s.window = 7,
                                    robust = TRUE, keep_fits = TRUE, ...))
  }
  several <- function(...) {
    suppressWarnings(suppressMessages(
      decompose_many(x, periods = c(7.5, 15), s.window = 11, keep_fits = TRUE, ...)))
  }
  # Dated rows with gaps and no failing series: the rows the session builds
  # while the workers fit are the ones it keeps.
  long <- data.frame(shop = factor(rep(names(x)[-4], lengths(x[-4]))),
                     day = as.Date("2023-03-01") + sequence(lengths(x[-4])),
                     sales = unlist(x[-4]))
  long <- long[!is.na(long$sales), ]
  dated <- function() {
    decompose_many(long, periods = 7.5, s.window = "periodic",
                   key = "shop", index = "day", value = "sales")
  }
  # Gaps filled before fitting: remainders where the data are NA, which the
  # session cannot rebuild, so the workers send them; in chunks of three,
  # each chunk opens with a series without gaps, whose remainder the worker
  # first leaves out.
  fill <- function(v) replace(v, is.na(v), 0)
  environment(fill) <- baseenv()
  gappy <- x[-4]
  gappy[c(1, 4)] <- lapply(gappy[c(1, 4)], fill)
  filled <- function(...) decompose_many(gappy, periods = 7.5, s.window = 7, na.action = fill, ...)
  # Time series of their own bases, which travel to the workers in one vector.
  monthly <- lapply(seq_along(s), function(i) stats::ts(s[[i]], start = c(2000, i), frequency = 12))
  yearly <- function(...) decompose_many(monthly, s.window = 7, ...)
  reference <- with_plan(future::sequential, run())
  reference_yearly <- with_plan(future::sequential, yearly())
  reference_several <- with_plan(future::sequential, several())
  reference_dated <- with_plan(future::sequential, dated())
  reference_filled <- with_plan(future::sequential, filled())
  expect_false(anyNA(reference_filled$remainder))
  expect_identical(nrow(attr(reference_dated, "failures")), 0L)
  expect_identical(attr(reference, "failures")$series, "s4")
  expect_identical(reference$trend,
                   one_at_a_time(x[-4], 7.5, s.window = 7, robust = TRUE)$trend)

  with_plan(future::multisession, workers = 2, {
    # The workers must run the build installed for this session.
    where <- future::value(future::future(find.package("morvek")))
    expect_identical(normalizePath(where), normalizePath(find.package("morvek")))
    expect_identical(future::value(future::future(Sys.getpid())) == Sys.getpid(), FALSE)
    for (size in list(NULL, 1, 3)) {
      expect_identical(run(chunk_size = size), reference,
                       label = paste("multisession, chunk_size", format(size)))
    }
    expect_identical(several(chunk_size = 2), reference_several)
    expect_identical(dated(), reference_dated)
    expect_identical(filled(chunk_size = 3), reference_filled)
    expect_identical(yearly(chunk_size = 3), reference_yearly)
  })
  expect_identical(with_plan(future::sequential, run(chunk_size = 2)), reference)
})

test_that("chunks are runs of series in order, balanced by cost, more of them for long batches", {
  chunks <- morvek:::batch_chunks
  # `long` runs of equal cost, then `small` runs of an eighth of a long one
  # each, one per worker, only after runs long enough to be worth a round trip.
  cases <- list(
    list(costs = rep(1e3, 10), workers = 0, long = 1, small = 0, why = "in the session"),
    list(costs = rep(1e3, 10), workers = 2, long = 2, small = 0, why = "short: one per worker"),
    list(costs = rep(270, 10000), workers = 2, long = 2, small = 2,
         why = "monthly: one per worker, then a small one each"),
    list(costs = rep(1e5, 400), workers = 2, long = 8, small = 2, why = "long: four per worker"),
    list(costs = rep(1e5, 400), workers = 3, long = 12, small = 3, why = "three workers"),
    list(costs = rep(1e6, 6), workers = 2, long = 6, small = 0,
         why = "three per worker, too short for small ones"),
    list(costs = rep(270, 10000), workers = 100, long = 100, small = 0,
         why = "a hundred series per scheduler job"),
    list(costs = c(rep(1e3, 9), 1e3 * 9), workers = 2, long = 2, small = 0, why = "balanced by cost")
  )
  for (case in cases) {
    runs <- chunks(case$costs, NULL, case$workers)
    expect_identical(unlist(runs), seq_along(case$costs), label = case$why)
    expect_length(runs, case$long + case$small)
    cost <- vapply(runs, function(ix) sum(case$costs[ix]), 0)
    long <- cost[seq_len(case$long)]
    expect_lt(max(long) - min(long), max(case$costs) + 1e-9 * max(long))
    if (case$small) {
      eighths <- cost[-seq_len(case$long)] / mean(long) * 8
      expect_true(all(abs(eighths - 1) < 0.2), label = case$why)
    }
  }
  expect_identical(chunks(c(rep(1e3, 9), 1e3 * 9), NULL, 2)[[2]], 10L)
  expect_length(chunks(rep(1e7, 3), NULL, 2), 3L)
  expect_identical(chunks(rep(1, 7), 3, 2), list(1:3, 4:6, 7L))
  expect_identical(chunks(numeric(0), NULL, 2), list())
  # mstl_frac() smooths each series twice per period.
  expect_identical(morvek:::fit_costs(c(100L, 200L), c(7, 30)) - 150, c(400, 800))
})

test_that("chunks that send one weight for all and chunks that send each join up", {
  # Workers leave out a weight column of one value; the session rebuilds it.
  batch <- morvek:::series_from_list(list(a = as.double(1:4), b = as.double(5:7)), "series")
  chunk <- function(values, one_weight, size) {
    chunk_result(c(rep(list(list(values)), 3), if (is.null(one_weight)) list(list(values / 10))),
                 size, one_weight = one_weight)
  }
  for (first in list(1, NA_real_)) {
    out <- morvek:::assemble_batch(batch, 1:2, list(1L, 2L),
                                   list(chunk(1:4 + 0, first, 4L), chunk(5:7 + 0, NULL, 3L)),
                                   NULL, 12, "seasonal", FALSE)
    expect_identical(out$weight, c(rep(first, 4), (5:7) / 10))
    expect_identical(out$data, as.double(1:7))
  }
  out <- morvek:::assemble_batch(batch, 1:2, list(1L, 2L),
                                 list(chunk(1:4 + 0, 1, 4L), chunk(5:7 + 0, 1, 3L)),
                                 NULL, 12, "seasonal", FALSE)
  expect_identical(out$weight, rep(1, 7))
  expect_identical(morvek:::one_value(c(1, 1, NaN)), NULL)
  expect_identical(morvek:::one_value(c(NA, NaN)), NULL)
  expect_identical(morvek:::one_value(c(NA_real_, NA_real_)), NA_real_)
})

test_that("remainders left to the session are rebuilt from data, seasonal and trend", {
  # A chunk of one-period fits may leave its remainder out; the session then
  # subtracts, over the whole column or for that chunk's rows only.
  batch <- morvek:::series_from_list(list(a = c(1.1, 2.7, 3.3, 4.9), b = c(5.3, 6.1, 7.7)),
                                     "series")
  chunk <- function(values, rebuilt) {
    trend <- values / 3
    seasonal <- sin(values)
    chunk_result(list(trend, seasonal, if (!rebuilt) values - seasonal - trend),
                 length(values), rebuilt = rebuilt)
  }
  data <- unlist(batch$series)
  expected <- data - sin(data) - data / 3
  for (rebuilt in list(c(TRUE, TRUE), c(TRUE, FALSE), c(FALSE, TRUE))) {
    out <- morvek:::assemble_batch(batch, 1:2, list(1L, 2L),
                                   list(chunk(data[1:4], rebuilt[1]), chunk(data[5:7], rebuilt[2])),
                                   NULL, 12, "seasonal", FALSE)
    expect_identical(out$remainder, expected, info = paste(rebuilt, collapse = " "))
    expect_identical(out$trend, data / 3)
  }
})

test_that("rows prepared while workers fit give the same frame, failures or not", {
  # Under a plan with workers the session builds keys, times and data for
  # every series before the fits come back; a failed series must not leave
  # its rows in.
  long <- data.frame(shop = factor(rep(c("x", "y", "z"), c(4, 3, 2))),
                     day = as.Date("2024-01-01") + c(0:3, 1:3, 0:1),
                     v = c(1:4, 5:7, 8:9) + 0.5)
  batch <- morvek:::series_from_frame(long, "shop", "day", "v", character(0))
  chunk <- function(sizes, errors) {
    values <- unlist(lapply(sizes, function(n) seq_len(n) / 10))
    chunk_result(rep(list(if (is.null(values)) numeric(0) else values), 3), sizes,
                 errors = errors)
  }
  for (failed in list(integer(0), 2L, c(1L, 3L))) {
    sizes <- c(4L, 3L, 2L)
    errors <- rep(NA_character_, 3)
    sizes[failed] <- 0L
    errors[failed] <- "refused"
    fitted <- list(chunk(sizes[1:2], errors[1:2]), chunk(sizes[3], errors[3]))
    assemble <- function(rows) {
      suppressWarnings(morvek:::assemble_batch(batch, 1:3, list(1:2, 3L), fitted, rows,
                                               7, "seasonal", FALSE))
    }
    out <- assemble(morvek:::batch_rows(batch, 1:3, c(4L, 3L, 2L)))
    label <- paste("failed:", paste(failed, collapse = " "))
    expect_identical(out, assemble(NULL), label = label)
    kept <- long[!as.integer(long$shop) %in% failed, ]
    expect_identical(out$shop, kept$shop, label = label)
    expect_identical(out$time, kept$day, label = label)
    expect_identical(out$data, kept$v, label = label)
    expect_identical(attr(out, "failures")$shop, factor(c("x", "y", "z")[failed],
                                                         levels = c("x", "y", "z")))
  }
})

test_that("series sent to workers in one vector come back as they were", {
  pack <- morvek:::pack_series
  unpack <- morvek:::unpack_series
  monthly <- lapply(1:3, function(i) ts(rnorm(10 + i), start = c(2001, i), frequency = 12))
  cases <- list(
    list(series = list(c(1.5, NA, 3), numeric(0), c(-Inf, 2)), packed = TRUE, why = "plain"),
    list(series = monthly, packed = TRUE, why = "time series of their own bases"),
    list(series = list(ts(c(1.5, 2, 4), frequency = 7.5, start = 3)), packed = TRUE,
         why = "fractional frequency"),
    list(series = list(1:3, c(1.5, 2)), packed = FALSE, why = "integers"),
    list(series = list(monthly[[1]], c(1.5, 2)), packed = FALSE, why = "plain and ts"),
    list(series = list(c(a = 1.5, b = 2)), packed = FALSE, why = "names"),
    list(series = list(structure(c(1.5, 2), class = "other")), packed = FALSE,
         why = "another class"),
    list(series = list(structure(c(1.5, 2, 3), tsp = c(1, 3, 1), class = c("mine", "ts"))),
         packed = FALSE, why = "a subclass of ts"),
    list(series = list(), packed = FALSE, why = "none")
  )
  for (case in cases) {
    sent <- pack(case$series, lengths(case$series))
    expect_identical(inherits(sent, "morvek_packed"), case$packed, label = case$why)
    expect_identical(unpack(sent), case$series, label = case$why)
  }
  # Sizes that do not add up to the values leave the series as they are.
  expect_identical(pack(monthly, c(11L, 12L, 14L)), monthly)
})

test_that("a chunk sent back leaves out only what the session rebuilds exactly", {
  whole <- function(n, seed) generated_series(n, 6, seed = seed)$y
  gap <- function(n, seed) replace(whole(n, seed), c(5L, 9L), NA)
  # Filled gaps give fitted remainders where the data hold NA.
  fill <- function(x) replace(x, is.na(x), 0)
  cases <- list(
    list(series = list(whole(40, 1), whole(33, 2)), settings = list(s.window = 7),
         rebuilt = TRUE, one = 1, why = "plain fits"),
    list(series = list(whole(40, 3), gap(36, 4), whole(30, 5)), settings = list(s.window = 7),
         rebuilt = TRUE, one = NULL, why = "a gap's zero weights after weights of one"),
    list(series = list(whole(40, 6), gap(36, 7), whole(30, 8)),
         settings = list(s.window = 7, na.action = fill),
         rebuilt = FALSE, one = 1, why = "a filled gap's remainder after rebuilt ones"),
    list(series = list(1:3 + 0, whole(30, 9), 1:4 + 0, gap(36, 10)),
         settings = list(s.window = 7, na.action = fill),
         rebuilt = FALSE, one = 1, why = "failed series before the remainders differ"),
    list(series = list(whole(40, 11), whole(36, 12)), settings = list(s.window = 7, robust = TRUE),
         rebuilt = TRUE, one = NULL, why = "robust weights")
  )
  for (case in cases) {
    ok <- lengths(case$series) > 10L
    expected <- do.call(one_at_a_time, c(list(ifelse(ok, case$series, list(NULL)), 6),
                                         case$settings))
    for (sent_back in c(TRUE, FALSE)) {
      label <- paste(case$why, if (sent_back) "(sent back)" else "(in the session)")
      chunk <- morvek:::fit_chunk(case$series, 6, case$settings, keep_fits = FALSE,
                                  progress = NULL, block = 100L, sent_back = sent_back)
      expect_identical(chunk$rebuilt, sent_back && case$rebuilt, label = label)
      expect_identical(chunk$one_weight, case$one, label = label)
      expect_identical(is.na(chunk$errors), ok, label = label)
      got <- morvek:::join_chunks(list(chunk), expected$data, 1L)
      expect_identical(setNames(got, names(expected)[-1]), expected[-1], label = label)
    }
  }
})

test_that("results taken into whole columns as they come back equal joined ones", {
  skip_if_not_installed("future")
  # Three chunks of series of 3, 2 and 4 rows, two per chunk; `failed` series
  # come back with no rows, `rebuilt` chunks leave their remainder out and
  # `ones` send one weight for all their rows.
  expected <- list(c(3L, 2L), c(4L, 3L), c(2L, 4L))
  data <- as.double(1:18) + 0.25
  chunk <- function(k, failed, rebuilt, one) {
    sizes <- expected[[k]]
    sizes[failed] <- 0L
    first <- sum(unlist(expected[seq_len(k - 1L)]))
    mask <- rep(sizes > 0L, expected[[k]])
    values <- data[first + seq_len(sum(expected[[k]]))][mask]
    trend <- values / 4
    seasonal <- cos(values)
    errors <- ifelse(sizes > 0L, NA_character_, "refused")
    chunk_result(list(trend, seasonal, if (!rebuilt) values - seasonal - trend,
                      if (is.null(one)) values / 8),
                 sizes, one_weight = one, rebuilt = rebuilt, errors = errors)
  }
  cases <- list(
    list(failed = list(integer(0), integer(0), integer(0)), rebuilt = c(TRUE, TRUE, TRUE),
         ones = list(1, 1, 1), why = "usual"),
    list(failed = list(1L, integer(0), 2L), rebuilt = c(TRUE, FALSE, TRUE),
         ones = list(1, NULL, NA_real_), why = "failures and mixed chunks"),
    list(failed = list(integer(0), 1:2, integer(0)), rebuilt = c(FALSE, TRUE, TRUE),
         ones = list(NULL, NULL, 1), why = "a chunk that failed whole")
  )
  with_plan(future::sequential, for (case in cases) {
    fitted <- lapply(1:3, function(k) {
      chunk(k, case$failed[[k]], case$rebuilt[[k]], case$ones[[k]])
    })
    start <- function(k) future::future(fitted[[k]], globals = list(fitted = fitted, k = k))
    got <- morvek:::gather_chunks(list(start(1L)), start, expected, data, 4L)
    kept <- data[!rep(unlist(lapply(1:3, function(k) {
      seq_along(expected[[k]]) %in% case$failed[[k]]
    })), unlist(expected))]
    expect_identical(got$columns, morvek:::join_chunks(fitted, kept, 1L), label = case$why)
    expect_identical(lapply(got$fitted, `[[`, "sizes"), lapply(fitted, `[[`, "sizes"),
                     label = case$why)
    # Without numeric data the chunks keep their columns for the join.
    expect_identical(morvek:::gather_chunks(lapply(1:2, start), start, expected, NULL, 4L),
                     list(fitted = fitted, columns = NULL), label = case$why)
  })
})

test_that("a chunk that comes back first frees its worker for the next chunk", {
  skip_if_not_installed("future")
  # Stand-ins for futures, done once they have been asked about `finish`
  # times in all; waiting on one makes it done. The log shows what the
  # session waits on and starts.
  log <- character(0)
  asked <- 0L
  finish <- c(6L, 1L, 50L, 20L)
  fake <- function(k) structure(list(k = k), class = "morvek_test_future")
  registerS3method("resolved", "morvek_test_future", function(x, ...) {
    asked <<- asked + 1L
    asked >= finish[[x$k]]
  }, envir = asNamespace("future"))
  registerS3method("value", "morvek_test_future", function(future, ...) {
    log <<- c(log, paste("value", future$k))
    chunk_result(list(rep(future$k, future$k), rep(0, future$k), rep(0, future$k)),
                 future$k, rebuilt = FALSE)
  }, envir = asNamespace("future"))
  start <- function(k) {
    log <<- c(log, paste("start", k))
    fake(k)
  }
  got <- morvek:::gather_chunks(list(fake(1L), fake(2L)), start, as.list(1:4),
                                as.double(1:10), 4L)
  # Chunk 2, done before chunk 1, is taken first and chunk 3 starts at once;
  # then chunk 1 comes back and chunk 4 starts. With all started, the rest
  # are taken in order, and the columns keep the order of the chunks.
  expect_identical(log, c("value 2", "start 3", "value 1", "start 4", "value 3", "value 4"))
  expect_identical(got$columns[[1L]], as.double(rep(1:4, 1:4)))
  expect_identical(vapply(got$fitted, `[[`, 0L, "sizes"), 1:4)
  expect_null(morvek:::worker_sockets(list(fake(1L))))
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
