# The R code snaps cycle positions as the compiled routines do, by one
# tolerance that must match the routines' own, and periods within ts.eps of a
# whole number as ts() snaps frequencies, which covers the routines' snap of
# periods.

test_that("R snaps periods as ts() does and positions exactly where the routines do", {
  tol <- morvek:::snap_tolerance
  cases <- data.frame(whole = c(2, 12, 365, 7),
                      offset = c(0.5, 0.9, -0.9, 1.1))
  for (i in seq_len(nrow(cases))) {
    value <- cases$whole[i] + cases$offset[i] * tol
    snapped <- abs(cases$offset[i]) < 1
    label <- format(value, digits = 17)
    expect_identical(morvek:::routine_period(value), cases$whole[i], label = label)
    expect_identical(morvek:::snap_whole(value) == cases$whole[i], snapped, label = label)
    # The routines' own position of cycle offset 1 from start 1.
    position <- morvek:::cycle_subseries_cpp(numeric(800), value, 1L, FALSE,
                                             numeric(0))$position[2]
    expect_identical(position == cases$whole[i] + 1, snapped, label = label)
  }
})

test_that("a period snaps onto a whole number within ts.eps of it, and only there", {
  eps <- getOption("ts.eps")
  periods <- data.frame(value = c(12 + 0.9 * eps, 12 - 0.9 * eps, 12 + 1.1 * eps,
                                  52 - 1.1 * eps, 7.5),
                        used = c(12, 12, 12 + 1.1 * eps, 52 - 1.1 * eps, 7.5))
  for (i in seq_len(nrow(periods))) {
    expect_identical(morvek:::routine_period(periods$value[i]), periods$used[i],
                     label = format(periods$value[i], digits = 17))
  }
  # A tighter ts.eps leaves the routines' own snap, a hair from the number.
  old <- options(ts.eps = 1e-12)
  on.exit(options(old), add = TRUE)
  expect_identical(morvek:::routine_period(12 + 5e-9), 12)
  expect_identical(morvek:::routine_period(12 + 2e-8), 12 + 2e-8)
})

# A period a rounding away from a whole number gives that number's
# decomposition: before, a subseries point just before the first observation
# was dropped where the whole period had it on the observation.
near_whole_cases <- expand.grid(offset = c(1e-7, -1e-7, 3e-6), s.window = c("7", "periodic"),
                                robust = c(FALSE, TRUE), stringsAsFactors = FALSE)

test_that("periods within a rounding distance of a whole number behave as the number", {
  y <- as.numeric(nottem)
  for (i in seq_len(nrow(near_whole_cases))) {
    case <- near_whole_cases[i, ]
    s_window <- if (case$s.window == "periodic") "periodic" else as.numeric(case$s.window)
    fit <- function(period) stl_frac(y, s_window, period = period, robust = case$robust)
    near <- fit(12 + case$offset)
    whole <- fit(12)
    expect_identical(near$period, 12)
    expect_equal(near$time.series, whole$time.series, tolerance = 1e-12,
                 info = paste(case, collapse = " "))
  }
})

test_that("values between elements are interpolated, whole positions read as they are", {
  s <- c(10, NA, 30, 40)
  got <- morvek:::value_at(s, c(1, 3.25, 3 + 1e-9, 0.5, 4.5, 1.5, NA))
  expect_identical(got, c(10, 32.5, 30, NA, NA, NA, NA))
})
