# The seasonal forecast that carries each component forward by whole periods.

seasonal_forecast <- morvek:::seasonal_forecast

test_that("a whole period repeats the last cycle, as the forecast package does", {
  cases <- expand.grid(period = c(2, 4, 7, 12, 24), h = c(1, 5, 12, 49),
                       n = c(48, 53))
  for (i in seq_len(nrow(cases))) {
    p <- cases$period[i]
    h <- cases$h[i]
    s <- sin(seq_len(cases$n[i]) * 0.7) + seq_len(cases$n[i]) / 100
    n <- length(s)
    # forecast::forecast.stl's own expression.
    ref <- rep(s[n - (p:1) + 1], trunc(1 + (h - 1) / p))[1:h]
    expect_identical(as.vector(seasonal_forecast(s, p, h)), ref,
                     label = sprintf("period %g, h %g, n %d", p, h, n))
  }
})

test_that("a fractional period keeps its phase over a hundred cycles", {
  # The component is a smooth cycle sampled at the observations: carried
  # forward, each value must be the linear interpolation of that cycle at the
  # same phase, whose error is at most max|s''| / 8 = (2 pi / p)^2 / 8.
  cases <- data.frame(period = c(7.5, 9.3, 12.7, 52.18, 365.25, 2.5),
                      n = c(300, 300, 400, 1100, 1500, 40))
  for (i in seq_len(nrow(cases))) {
    p <- cases$period[i]
    n <- cases$n[i]
    h <- ceiling(100 * p)
    cycle <- function(t) sin(2 * pi * t / p + 0.3)
    ahead <- as.vector(seasonal_forecast(cycle(seq_len(n)), p, h))
    error <- ahead - cycle(n + seq_len(h))
    bound <- (2 * pi / p)^2 / 8 + 1e-12
    label <- sprintf("period %g", p)
    expect_lte(max(abs(error)), bound, label = label)
    # A whole number of steps that is also a whole number of periods later,
    # the values come back.
    cycles <- which(abs(p * 1:100 - round(p * 1:100)) < 1e-9)[1]
    lag <- round(cycles * p)
    expect_equal(ahead[-seq_len(lag)], ahead[seq_len(h - lag)], tolerance = 1e-12,
                 label = label)
  }
})

test_that("whole positions read the component exactly, even at the cycle's edge", {
  # Whole numbers of periods that k * period misses by rounding, either side
  # and across the edge of the cycle: each such step must read the last
  # value itself.
  s <- cos(seq_len(600) / 9)
  edges <- list(c(period = 9.3, step = 465), c(period = 16.6, step = 249),
                c(period = 12.7, step = 6477), c(period = 12.7, step = 16383),
                c(period = 52.18, step = 2609))
  for (edge in edges) {
    ahead <- as.vector(seasonal_forecast(s, edge[["period"]], edge[["step"]]))
    expect_identical(ahead[edge[["step"]]], s[600], label = deparse1(edge))
  }
  # At 7.5, steps 8 to 15 go back two cycles onto observations, steps 1 to 7
  # one cycle, half-way between two.
  ahead <- as.vector(seasonal_forecast(s, 7.5, 45))
  expect_identical(ahead[c(15, 30, 45)], rep(s[600], 3))
  expect_identical(ahead[c(8, 23, 38)], rep(s[593], 3))
  expect_equal(ahead[c(1, 16, 31)], rep(0.5 * s[593] + 0.5 * s[594], 3),
               tolerance = 1e-15)
})

test_that("several periods are carried separately", {
  n <- 500
  s <- cbind(sin(seq_len(n) / 3), cos(seq_len(n) / 11))
  both <- seasonal_forecast(s, c(7.5, 30.44), 70)
  expect_identical(both[, 1], as.vector(seasonal_forecast(s[, 1], 7.5, 70)))
  expect_identical(both[, 2], as.vector(seasonal_forecast(s[, 2], 30.44, 70)))
  expect_identical(dim(seasonal_forecast(matrix(0, n, 0), numeric(0), 9)), c(9L, 0L))
})

test_that("a component missing in the last cycle stops the forecast", {
  s <- sin(seq_len(100))
  early <- replace(s, 50, NA)
  expect_identical(seasonal_forecast(early, 7.5, 20), seasonal_forecast(s, 7.5, 20))
  expect_error(seasonal_forecast(replace(s, 97, NA), 7.5, 20),
               "seasonal component of period 7.5 is missing")
  # A missing value beside a whole position is not read.
  expect_identical(seasonal_forecast(replace(s, 92, NA), 8, 3),
                   seasonal_forecast(s, 8, 3))
})
