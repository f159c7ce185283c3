test_that("a position missing for longer than the window is filled from its own cycles", {
  fill <- morvek:::fill_cycle_gaps
  cases <- list(
    # position 2 is missing in cycles 2 to 4: a line between cycles 1 and 5,
    # although its neighbours in the cycle say otherwise
    list(v = c(1, 10, 3, 4, 1, NA, 3, 4, 1, NA, 3, 4, 1, NA, 3, 4, 1, 50, 3, 4),
         period = 4,
         out = c(1, 10, 3, 4, 1, 20, 3, 4, 1, 30, 3, 4, 1, 40, 3, 4, 1, 50, 3, 4)),
    # at an end, the nearest cycle's value
    list(v = c(NA, 2, 3, 4, NA, 6, 7, 8, 9, 10, 11, 12), period = 4,
         out = c(9, 2, 3, 4, 9, 6, 7, 8, 9, 10, 11, 12)),
    # a fractional period: the same phase a period away lies between two
    # positions and is interpolated (position 4 from 1.5 and 6.5; across the
    # cycle it would be 0)
    list(v = c(0, 10, 0, NA, 0, 10, 0, 10, 0), period = 2.5,
         out = c(0, 10, 0, 5, 0, 10, 0, 10, 0)),
    # position 3 is never observed: across the cycle, wrapping around
    list(v = c(1, 2, NA, 4, 1, 2, NA, 4, 1, 2, NA, 4), period = 4,
         out = c(1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4))
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    expect_equal(fill(cs$v, cs$period), cs$out, label = paste("case", i))
  }
})

test_that("a season missing for ten winters keeps its own level", {
  x <- datasets::nottem
  year <- floor(stats::time(x) + 1e-6)
  month <- stats::cycle(x)
  gap <- year >= 1925 & year <= 1934 & month %in% c(12, 1, 2)
  gappy <- x
  gappy[gap] <- NA
  for (s.window in c(7, 11)) {
    full <- stl_frac(x, s.window = s.window)$time.series
    fit <- stl_frac(gappy, s.window = s.window)$time.series
    label <- paste("s.window", s.window)
    expect_false(anyNA(fit[, c("seasonal", "trend")]), label = label)
    # Filled across the cycle, from November and March, the missing winters
    # came out 1.1 to 1.8 degrees too warm, and the trend 0.5 to 0.7 too high.
    january <- gap & month == 1
    expect_lt(abs(mean(fit[january, "seasonal"] - full[january, "seasonal"])),
              0.7, label = label)
    years <- year >= 1925 & year <= 1934
    expect_lt(mean(fit[years, "trend"] - full[years, "trend"]), 0.4, label = label)
  }
})
