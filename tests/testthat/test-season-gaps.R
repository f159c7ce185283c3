# The nottem series with December to February missing for ten winters, and
# the years that hold them.
ten_winters <- local({
  x <- datasets::nottem
  year <- floor(stats::time(x) + 1e-6)
  month <- stats::cycle(x)
  gap <- year >= 1925 & year <= 1934 & month %in% c(12, 1, 2)
  gappy <- x
  gappy[gap] <- NA
  list(x = x, gappy = gappy, gap = gap, month = month,
       years = year >= 1925 & year <= 1934)
})

test_that("a position missing for longer than the window is filled from its own cycles", {
  fill <- morvek:::fill_cycle_gaps
  # Cycle values over four positions before and after 24 observations, period
  # 4. Position 2 of the cycle is missing in cycles 2 to 5 (v[10] to v[22]):
  # the smoother left the middle two without a value and the outer two with
  # values from the one observed cycle next to them (99 and 77).
  base <- rep(c(1, 10, 3, 4), 8)
  v <- replace(base, 26, 50)
  long <- replace(v, c(10, 14, 18, 22), c(99, NA, NA, 77))
  gap <- c(6, 10, 14, 18)
  no_low <- function(cycles) numeric(24)
  # A low-pass raised by 6 in the cycles of the gap's middle.
  raised <- function(cycles) replace(numeric(24), 9:16, 6)
  never <- replace(base, seq(3, 31, by = 4), NA)
  cases <- list(
    # the whole gap, the kept values included, on a line in cycles between the
    # observed cycles 1 and 6 (10 and 50)
    list(v = long, period = 4, missing_at = gap, low = no_low,
         out = replace(v, c(10, 14, 18, 22), c(18, 26, 34, 42))),
    # the seasonal (cycle value less the low-pass) is what lies on the line:
    # the low-pass is added back
    list(v = long, period = 4, missing_at = gap, low = raised,
         out = replace(v, c(10, 14, 18, 22), c(18, 32, 40, 42))),
    # a missing observation whose run along its cycles reaches no position
    # without a value keeps its fit
    list(v = replace(long, 7, 0), period = 4, missing_at = c(gap, 3),
         low = no_low, out = replace(v, c(7, 10, 14, 18, 22), c(0, 18, 26, 34, 42))),
    # at an end, the nearest observed cycle's value
    list(v = replace(1:20, c(1, 5), NA), period = 4, missing_at = 1,
         low = function(cycles) numeric(12), out = replace(1:20, c(1, 5), 9)),
    # a fractional period: the same phase a period away lies between two
    # positions and is interpolated (v[6] from 3.5 and 8.5; across the cycle
    # it would be 0)
    list(v = c(0, 10, 0, 10, 0, NA, 0, 10, 0, 10, 0), period = 2.5,
         missing_at = 3, low = function(cycles) numeric(5),
         out = c(0, 10, 0, 10, 0, 5, 0, 10, 0, 10, 0)),
    # position 3 is never observed: across the cycle, wrapping around
    list(v = never, period = 4, missing_at = seq(3, 23, by = 4), low = no_low,
         out = replace(base, seq(3, 31, by = 4), 7)),
    # a long gap that every fit still reached: its fits give way to the line
    # when it is marked long, and stand when it is not
    list(v = replace(long, c(14, 18), c(88, 66)), period = 4, missing_at = gap,
         low = no_low, long = seq_along(v) %in% c(10, 14, 18, 22),
         out = replace(v, c(10, 14, 18, 22), c(18, 26, 34, 42))),
    list(v = replace(long, c(14, 18), c(88, 66)), period = 4, missing_at = gap,
         low = no_low, out = replace(long, c(14, 18), c(88, 66)))
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    got <- if (is.null(cs$long)) {
      fill(cs$v, cs$period, cs$missing_at, cs$low)
    } else {
      fill(cs$v, cs$period, cs$missing_at, cs$low, cs$long)
    }
    expect_equal(got, cs$out, label = paste("case", i))
  }
})

test_that("a gap is long from half the window to the window, with an observed cycle at each end", {
  long_runs <- morvek:::long_cycle_runs
  # Series positions (1..n) of the missing values that come out long; the
  # mask holds ceiling(period) positions beyond each end.
  marked <- function(cs) {
    w <- ceiling(cs$period)
    which(long_runs(cs$n, cs$period, cs$missing_at, cs$span)) - w
  }
  four <- c(6, 10, 14, 18)
  fractional <- c(8, 9, 11, 13, 14)
  cases <- list(
    # four cycles of position 2 missing between observed ones: long from a
    # window of 7 (half 3.5), not from 9 (half 4.5)
    list(n = 24, period = 4, missing_at = four, span = 7, out = four),
    list(n = 24, period = 4, missing_at = four, span = 9, out = integer(0)),
    # the same four at the start of the series: left to the fits
    list(n = 24, period = 4, missing_at = four - 4, span = 7, out = integer(0)),
    # two runs of one phase, of four and of two cycles
    list(n = 40, period = 4, missing_at = c(four, 26, 30), span = 7, out = four),
    # eight cycles, longer than the window: left to the positions that no
    # fit reaches
    list(n = 48, period = 4, missing_at = seq(6, 34, by = 4), span = 7,
         out = integer(0)),
    # period 2.5: a point between two positions is observed only when both
    # are, so positions 8 to 14 hold runs of three cycles (from 11: 8.5 and
    # 13.5 are missing, 6 and 16 observed); position 3 is one cycle from the
    # start, where the subseries has no observed cycle before it
    list(n = 20, period = 2.5, missing_at = c(3, fractional), span = 5,
         out = fractional),
    list(n = 20, period = 2.5, missing_at = c(3, fractional), span = 7,
         out = integer(0)),
    # period 7.5, one phase missing in four cycles: 10 and 25 lie on one
    # subseries, whose cycles at 17.5 and 32.5 are missing beside 18 and 32,
    # a run of four that no missing value ends; 18 and 32 lie in runs of
    # three and two
    list(n = 80, period = 7.5, missing_at = c(10, 18, 25, 32), span = 7,
         out = c(10, 25))
  )
  for (i in seq_along(cases)) {
    expect_equal(marked(cases[[i]]), cases[[i]]$out, label = paste("case", i))
  }
  # The definition, one cycle at a time from every missing value, against
  # runs and stretches of missing values of many lengths.
  reference <- function(n, period, missing_at, span) {
    marks <- replace(numeric(n), missing_at, NA)
    to_observed <- function(g, direction) {
      for (k in seq_len(n)) {
        position <- g + direction * k * period
        if (position < 1 || position > n) return(NA)
        if (!is.na(morvek:::value_at(marks, position))) return(k)
      }
      NA
    }
    cycles <- vapply(missing_at, function(g) to_observed(g, -1) + to_observed(g, 1) - 1,
                     numeric(1))
    missing_at[!is.na(cycles) & cycles >= span / 2 & cycles <= span]
  }
  set.seed(7)
  for (period in c(4, 7.5, 2.5)) {
    for (span in c(5, 9)) {
      n <- 300
      gone <- sort(unique(c(sample(n, 60), 100:(100 + sample(10:60, 1)),
                            which(seq_len(n) %% period < 1.5 & seq_len(n) > 180 &
                                    seq_len(n) < 180 + sample(15:45, 1) * period))))
      expect_equal(marked(list(n = n, period = period, missing_at = gone, span = span)),
                   reference(n, period, gone, span),
                   label = paste("period", period, "span", span))
    }
  }
})

test_that("a season missing for ten winters keeps its own level", {
  x <- ten_winters$x
  gap <- ten_winters$gap
  for (s.window in c(7, 11)) {
    full <- stl_frac(x, s.window = s.window)$time.series
    fit <- stl_frac(ten_winters$gappy, s.window = s.window)$time.series
    label <- paste("s.window", s.window)
    expect_false(anyNA(fit[, c("seasonal", "trend")]), label = label)
    expect_identical(which(is.na(fit[, "remainder"])), which(gap), label = label)
    # Filled across the cycle, from November and March, the missing winters
    # came out 1.4 to 1.9 degrees too warm (2.1 to 2.6 RMS), and the trend 0.5
    # to 0.7 too high. Filled from their own cycles but only where no fit
    # reached, they were 0.8 too warm, 1.6 to 2.1 RMS.
    off <- fit[gap, "seasonal"] - full[gap, "seasonal"]
    expect_lt(abs(mean(off)), 0.75, label = label)
    expect_lt(sqrt(mean(off^2)), 1.25, label = label)
    years <- ten_winters$years
    expect_lt(mean(fit[years, "trend"] - full[years, "trend"]), 0.3, label = label)
  }
})

test_that("a warm spell during a long seasonal gap goes to the trend, not the seasonal", {
  # Without missing values the seasonal does not feel a smooth change of the
  # trend: the low-pass takes it out. Filled from the cycle values themselves,
  # the missing winters did not follow the spell, 0.5 to 0.75 degrees of it
  # went to their seasonal and 0.12 to 0.15 was lost from the trend.
  gap <- ten_winters$gap
  years <- ten_winters$years
  tt <- seq_along(ten_winters$x)
  spell <- 5 * exp(-0.5 * ((tt - 126) / 24)^2)
  for (s.window in c(7, 11)) {
    plain <- stl_frac(ten_winters$gappy, s.window = s.window)$time.series
    warm <- stl_frac(ten_winters$gappy + spell, s.window = s.window)$time.series
    label <- paste("s.window", s.window)
    expect_lt(max(abs(warm[gap, "seasonal"] - plain[gap, "seasonal"])), 0.15,
              label = label)
    expect_lt(abs(mean((warm[, "trend"] - plain[, "trend"] - spell)[years])), 0.04,
              label = label)
  }
})

test_that("ten missing winters move the trend no more than they move stats::stl's on interpolated data", {
  skip_if_not_installed("forecast")
  # At s.window 7; at 11 the filled winters are warmer than those the full
  # data had by as much as stats::stl's, and the trend moves a little more.
  x <- ten_winters$x
  years <- ten_winters$years
  moved <- function(fit, full) {
    mean((fit$time.series[, "trend"] - full$time.series[, "trend"])[years])
  }
  ours <- moved(stl_frac(ten_winters$gappy, s.window = 7), stl_frac(x, s.window = 7))
  filled <- forecast::na.interp(ten_winters$gappy)
  theirs <- moved(stats::stl(filled, s.window = 7), stats::stl(x, s.window = 7))
  expect_lte(abs(ours), abs(theirs))
})

test_that("a ten-year seasonal gap moved through the series moves the trend less than stats::stl's on interpolated data", {
  skip_if_not_installed("forecast")
  # One placement says little: whether the missing season was colder or
  # warmer than its neighbours decides the sign of the bias. Averaged over
  # ten placements, from 1921-30 to 1930-39, at each window and season.
  x <- datasets::nottem
  year <- floor(stats::time(x) + 1e-6)
  month <- stats::cycle(x)
  trend <- function(fit) as.numeric(fit$time.series[, "trend"])
  cases <- expand.grid(season = c("winter", "summer"), s.window = c(7, 11),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    s.window <- cases$s.window[i]
    months <- if (cases$season[i] == "winter") c(12, 1, 2) else 6:8
    full <- trend(stl_frac(x, s.window = s.window))
    ref_full <- trend(stats::stl(x, s.window = s.window))
    moved <- vapply(1921:1930, function(start) {
      years <- year >= start & year <= start + 9
      gappy <- replace(x, years & month %in% months, NA)
      ours <- trend(stl_frac(gappy, s.window = s.window))
      theirs <- trend(stats::stl(forecast::na.interp(gappy), s.window = s.window))
      abs(c(mean((ours - full)[years]), mean((theirs - ref_full)[years])))
    }, numeric(2))
    expect_lt(mean(moved[1, ]), mean(moved[2, ]),
              label = paste(cases$season[i], "s.window", s.window))
  }
})

test_that("a gap of half the window that the fits still reach takes the line between its ends", {
  skip_if_not_installed("forecast")
  # A fixed seasonal shape with noise, December to February missing for
  # four cycles at s.window 7 or eight at 11. In the gap's middle the fits
  # rest on one or two cycles at the tail of the kernel: left to them, the
  # missing seasonal was further from the truth than stats::stl's on
  # interpolated data (1.18 against 0.92 at 7, 1.14 against 1.05 at 11).
  shape <- c(-8, -9, -6, -3, 1, 5, 8, 7, 4, 0, -3, -6)
  tt <- seq_len(240)
  season <- rep(shape, 20)
  for (case in list(c(cycles = 4, s.window = 7), c(cycles = 8, s.window = 11))) {
    missing <- (tt - 1) %/% 12 >= 8 & (tt - 1) %/% 12 < 8 + case[["cycles"]] &
      (tt - 1) %% 12 %in% c(11, 0, 1)
    off <- vapply(1:20, function(seed) {
      set.seed(seed)
      x <- stats::ts(50 + 0.01 * tt + season + stats::rnorm(240, sd = 1.5),
                     frequency = 12)
      gappy <- replace(x, missing, NA)
      ours <- stl_frac(gappy, s.window = case[["s.window"]])$time.series
      theirs <- stats::stl(forecast::na.interp(gappy),
                           s.window = case[["s.window"]])$time.series
      c(sqrt(mean((ours[missing, "seasonal"] - season[missing])^2)),
        sqrt(mean((theirs[missing, "seasonal"] - season[missing])^2)))
    }, numeric(2))
    expect_lt(mean(off[1, ]), mean(off[2, ]),
              label = paste("s.window", case[["s.window"]]))
  }
})

test_that("the search along the cycles past runs of missing values finds the nearest value of each phase", {
  nearest <- morvek:::nearest_along_cycles
  value_at <- morvek:::value_at
  # The definition, one cycle at a time.
  reference <- function(s, period, g, direction) {
    for (k in seq_len(ceiling(length(s) / period))) {
      found <- value_at(s, g + direction * k * period)
      if (!is.na(found)) return(c(found, k))
    }
    c(NA, NA)
  }
  set.seed(31)
  s <- rnorm(400)
  scattered <- replace(s, sample(400, 120), NA)
  cases <- list(
    # a long outage; a season missing in many cycles; scattered values; two
    # runs at a period whose multiples fall on whole positions every other
    # cycle
    list(s = replace(s, 100:330, NA), period = 7.5),
    list(s = replace(s, which(seq_len(400) %% 12.4 < 3 & seq_len(400) > 150), NA),
         period = 12.4),
    list(s = scattered, period = 3.7),
    list(s = replace(s, c(31:45, 200:260), NA), period = 2.5)
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    gaps <- which(is.na(cs$s))
    got <- nearest(cs$s, cs$period, gaps)
    back <- vapply(gaps, function(g) reference(cs$s, cs$period, g, -1), numeric(2))
    ahead <- vapply(gaps, function(g) reference(cs$s, cs$period, g, 1), numeric(2))
    expect_equal(got, list(before = back[1, ], after = ahead[1, ],
                           cycles_before = back[2, ], cycles_after = ahead[2, ]),
                 label = paste("case", i))
  }
  # A long series with few gaps steps a few cycles from each, and searches
  # the whole series for those it leaves open: short runs, a run of three
  # cycles, one of thirty, and gaps near both ends.
  long <- rnorm(6000)
  for (period in c(12, 7.5)) {
    g <- c(3, 50, 51, 2000 + (0:2) * period, 3000 + (0:29) * period, 5990)
    v <- replace(long, round(g), NA)
    gaps <- which(is.na(v))
    got <- morvek:::nearest_cycle_values(v, period, gaps)
    back <- vapply(gaps, function(g) reference(v, period, g, -1), numeric(2))
    ahead <- vapply(gaps, function(g) reference(v, period, g, 1), numeric(2))
    expect_equal(got, list(before = back[1, ], after = ahead[1, ],
                           cycles_before = back[2, ], cycles_after = ahead[2, ]),
                 label = paste("long series, period", period))
  }
})
