# What stl_frac() accepts as a drop-in for stats::stl(): its positional
# arguments, its na.action, and series with their own time bases.

components_of <- function(fit) {
  m <- fit$time.series
  m <- if (inherits(m, "zoo")) zoo::coredata(m) else unclass(m)
  attr(m, "tsp") <- NULL
  m
}

expect_same_fit <- function(ours, peer, label) {
  expect_equal(components_of(ours), components_of(peer), tolerance = 1e-9,
               label = label)
  expect_identical(tsp(ours$time.series), tsp(peer$time.series), label = label)
  expect_equal(ours$weights, peer$weights, tolerance = 1e-9, label = label)
}

test_that("positional arguments follow stats::stl", {
  air_odd <- stats::window(log(datasets::AirPassengers), end = c(1960, 11))
  ends_missing <- replace(datasets::nottem, c(1, 240), NA)
  cases <- list(
    list(datasets::nottem, 7),
    list(datasets::nottem, "periodic"),
    list(datasets::nottem, "per", 0, 19),
    list(datasets::nottem, 9, 1, 31, 0, 13, 1, 2, 4, 2),
    # stats::stl takes no NULL l.window: its default is given instead.
    list(air_odd, 13, 0, NULL, 1, 13, 1, 2, 3, 2, TRUE),
    list(datasets::USAccDeaths, 7, 0, NULL, 1, 13, 1, 1, 2, 2, FALSE, 3, 2),
    list(ends_missing, 7, 0, NULL, 1, 13, 1, 1, 3, 2, FALSE, 2, 0, stats::na.omit)
  )
  for (args in cases) {
    label <- deparse1(lapply(args[-1], function(a) if (is.function(a)) "<fn>" else a))
    ours <- do.call(stl_frac, args)
    peer <- do.call(stats::stl, args)
    expect_same_fit(ours, peer, label)
    for (part in c("win", "deg", "jump", "inner", "outer")) {
      expect_equal(ours[[part]], peer[[part]], ignore_attr = TRUE,
                   label = paste(label, part))
    }
  }
})

test_that("na.action does what it does for stats::stl", {
  nottem <- datasets::nottem
  at_ends <- replace(nottem, c(1, 2, 240), NA)
  inside <- replace(at_ends, 100, NA)
  fill <- function(v) {
    v[is.na(v)] <- mean(v, na.rm = TRUE)
    v
  }
  actions <- list(na.omit = stats::na.omit, na.fail = stats::na.fail,
                  na.exclude = stats::na.exclude,
                  na.contiguous = stats::na.contiguous, fill = fill)
  for (data in c("nottem", "at_ends", "inside")) {
    x <- get(data)
    for (action in names(actions)) {
      label <- paste(data, action)
      peer <- tryCatch(stats::stl(x, 7, na.action = actions[[action]]),
                       error = function(e) e)
      if (action == "na.exclude" && data == "at_ends") {
        # stats::stl loses the time base that na.exclude drops; here the
        # components are those of na.omit, padded to the length of x.
        ours <- stl_frac(x, 7, na.action = actions[[action]])
        omit <- stats::stl(x, 7, na.action = stats::na.omit)
        expect_identical(tsp(ours$time.series), tsp(x), label = label)
        expect_equal(components_of(ours)[3:239, ], components_of(omit),
                     tolerance = 1e-9, label = label)
        expect_true(all(is.na(components_of(ours)[c(1, 2, 240), ])), label = label)
        expect_identical(ours$weights[c(1, 2, 240)], c(0, 0, 0), label = label)
      } else if (inherits(peer, "error")) {
        expect_error(stl_frac(x, 7, na.action = actions[[action]]), label = label)
      } else {
        expect_same_fit(stl_frac(x, 7, na.action = actions[[action]]), peer, label)
      }
    }
  }
  # Errors that come from the na.action itself are those of stats::stl.
  expect_error(stl_frac(inside, 7, na.action = stats::na.omit), "internal NAs")
  expect_error(stl_frac(at_ends, 7, na.action = stats::na.fail), "missing values")
  expect_error(stl_frac(inside, 7, na.action = stats::na.exclude),
               "^na.action removed x\\[100\\], inside the series")
  # A name is looked up, as by model.frame().
  expect_same_fit(stl_frac(at_ends, 7, na.action = "na.omit"),
                  stats::stl(at_ends, 7, na.action = stats::na.omit), "by name")
})

test_that("a plain vector is counted 1..n, so window() and aggregate() work", {
  y <- generated_series(300, 7.5)$y
  fit <- stl_frac(y, 9, period = 7.5)
  ts_ <- fit$time.series
  expect_identical(tsp(ts_), c(1, 300, 1))
  expect_identical(ts_, stats::ts(components_of(fit)))
  part <- stats::window(ts_, start = 31, end = 45)
  expect_equal(components_of(list(time.series = part)), components_of(fit)[31:45, ])
  tens <- stats::aggregate(ts_[, "trend"], nfrequency = 1 / 10, FUN = mean)
  expect_equal(as.vector(tens)[3], mean(ts_[21:30, "trend"]))
  # A ts keeps its time base also with a period that is not its frequency.
  daily <- stats::ts(y, start = c(2000, 3), frequency = 1)
  expect_identical(tsp(stl_frac(daily, 9, period = 7.5)$time.series), tsp(daily))
  # na.omit moves the start to the first value kept.
  y[1:4] <- NA
  expect_identical(tsp(stl_frac(y, 9, na.action = stats::na.omit,
                                period = 7.5)$time.series), c(5, 300, 1))
})

test_that("zoo and xts series keep their class and index", {
  skip_if_not_installed("zoo")
  skip_if_not_installed("xts")
  days <- as.Date("2001-01-01") + 0:399
  y <- generated_series(400, 7)$y
  y[c(1, 50)] <- NA
  whole <- stl_frac(stats::ts(y, frequency = 7), 9)
  cases <- list(
    list(x = zoo::as.zoo(datasets::nottem), args = list(7), class = "zooreg",
         peer = stl_frac(datasets::nottem, 7)),
    list(x = zoo::zoo(y, days), args = list(9, period = 7), class = "zoo",
         peer = whole),
    list(x = xts::xts(y, days), args = list(9, period = 7), class = "xts",
         peer = whole),
    list(x = xts::xts(y, as.POSIXct(days, tz = "UTC") + 3600), args = list(9, period = 7),
         class = "xts", peer = whole)
  )
  for (cs in cases) {
    label <- class(cs$x)[1]
    fit <- do.call(stl_frac, c(list(cs$x), cs$args))
    ts_ <- fit$time.series
    expect_identical(class(ts_), class(cs$x), label = label)
    expect_identical(zoo::index(ts_), zoo::index(cs$x), label = label)
    expect_identical(colnames(ts_), c("seasonal", "trend", "remainder"))
    expect_equal(components_of(fit), components_of(cs$peer), tolerance = 1e-12,
                 label = label)
    if (inherits(cs$x, "xts")) {
      expect_identical(xts::tzone(ts_), xts::tzone(cs$x), label = label)
    }
  }
  # Values dropped from the start by na.omit take their times with them.
  y[50] <- 0
  fit <- stl_frac(zoo::zoo(y, days), 9, na.action = stats::na.omit, period = 7)
  expect_identical(zoo::index(fit$time.series), days[-1])
})

test_that("print, summary, plot, monthplot and forecast's extractors work on every time base", {
  skip_if_not_installed("zoo")
  skip_if_not_installed("xts")
  y <- generated_series(200, 7.5)$y
  y[c(20, 21)] <- NA
  days <- as.Date("2001-01-01") + 0:199
  fits <- list(
    ts = stl_frac(datasets::nottem, 7),
    vector = stl_frac(y, 7, period = 7.5),
    whole_vector = stl_frac(y, 7, period = 8),
    zoo = stl_frac(zoo::zoo(y, days), 7, period = 7.5),
    xts = stl_frac(xts::xts(y, days), "periodic", robust = TRUE, period = 7)
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (name in names(fits)) {
    fit <- fits[[name]]
    expect_output(print(fit), "Components", label = name)
    expect_output(summary(fit), "STL.seasonal", label = name)
    expect_no_warning(plot(fit), message = name)
    for (choice in c("seasonal", "remainder")) {
      expect_no_warning(monthplot(fit, choice = choice), message = name)
    }
  }
  expect_error(monthplot(fits$ts, choice = "data"), "'arg' should be one of")
  skip_if_not_installed("forecast")
  for (name in names(fits)) {
    fit <- fits[[name]]
    parts <- list(seasonal = forecast::seasonal(fit),
                  trend = forecast::trendcycle(fit),
                  remainder = forecast::remainder(fit))
    for (part in names(parts)) {
      expect_identical(class(parts[[part]]), class(fit$time.series[, part]),
                       label = paste(name, part))
      expect_equal(as.vector(parts[[part]]), components_of(fit)[, part],
                   label = paste(name, part))
    }
    adjusted <- forecast::seasadj(fit)
    expect_equal(as.vector(adjusted),
                 components_of(fit)[, "trend"] + components_of(fit)[, "remainder"],
                 label = name)
  }
})

test_that("monthplot places each observation at its position in the cycle", {
  cases <- list(
    list(n = 6, period = 2.5, cycle = c(0, 0, 0, 1, 1, 2),
         position = c(1, 2, 3, 1.5, 2.5, 1)),
    list(n = 7, period = 3, cycle = c(0, 0, 0, 1, 1, 1, 2),
         position = c(1, 2, 3, 1, 2, 3, 1))
  )
  for (cs in cases) {
    at <- morvek:::cycle_positions(cs$n, cs$period)
    expect_equal(at$cycle, cs$cycle, label = paste("period", cs$period))
    expect_equal(at$position, cs$position, label = paste("period", cs$period))
  }
  # Whole periods are grouped by stats::monthplot(): by the cycle of the time
  # series when its frequency is the period, else counted from the first
  # observation.
  here <- environment()
  suppressMessages(trace("monthplot.default", where = asNamespace("stats"), print = FALSE,
                         tracer = bquote(assign("seen", phase, envir = .(here)))))
  on.exit(suppressMessages(untrace("monthplot.default", where = asNamespace("stats"))))
  y <- generated_series(100, 8)$y
  cases <- list(
    list(fit = stl_frac(datasets::nottem, 7), phase = as.vector(cycle(datasets::nottem))),
    list(fit = stl_frac(y, 7, period = 8), phase = rep_len(1:8, 100)),
    list(fit = stl_frac(stats::ts(y, start = c(3, 2), frequency = 4), 7, period = 8),
         phase = rep_len(1:8, 100))
  )
  grDevices::pdf(NULL)
  for (i in seq_along(cases)) {
    seen <- NULL
    monthplot(cases[[i]]$fit)
    expect_equal(as.vector(seen), cases[[i]]$phase, label = paste("case", i))
  }
  grDevices::dev.off()
  # 365.25 days: the first day of the second year falls 0.75 days in.
  at <- morvek:::cycle_positions(732, 365.25)
  expect_equal(at$position[c(1, 366, 367, 732)], c(1, 366, 1.75, 1.5))
  expect_equal(at$cycle[c(365, 366, 367, 731, 732)], c(0, 0, 1, 1, 2))
})
