test_that("bad arguments give an error naming the argument", {
  y <- generated_series(60, 7.5)$y
  two_columns <- stats::ts(cbind(a = y, b = y), frequency = 12)
  # What forecast::msts() makes of a series with two periods.
  two_periods <- structure(stats::ts(y, frequency = 15), msts = c(7.5, 15),
                           class = c("msts", "ts"))
  cases <- list(
    list(args = list(two_columns, s.window = 7), error = "univariate"),
    list(args = list(matrix(y, 30), period = 7.5, s.window = 7), error = "univariate"),
    list(args = list(as.character(y), period = 7.5, s.window = 7), error = "^x must"),
    list(args = list(data.frame(y = y), period = 7.5, s.window = 7), error = "^x must"),
    list(args = list(y, s.window = 7), error = "^a period is needed"),
    list(args = list(stats::ts(y), s.window = 7), error = "^a period is needed"),
    list(args = list(two_periods, s.window = 7),
         error = "seasonal periods \\(7.5, 15\\).*mstl_frac\\(\\)"),
    list(args = list(y, period = c(7, 365.25), s.window = 7),
         error = "^period must be one number.*mstl_frac\\(\\)"),
    list(args = list(y, period = 1.5, s.window = 7), error = "^period must"),
    list(args = list(y, period = Inf, s.window = 7), error = "^period must"),
    list(args = list(y, period = NA_real_, s.window = 7), error = "^period must"),
    list(args = list(y, period = c(7, 12), s.window = 7), error = "^period must"),
    list(args = list(y, period = "7", s.window = 7), error = "^period must"),
    list(args = list(y, period = 30.5, s.window = 7), error = "two full periods"),
    list(args = list(y[1:14], period = 7.5, s.window = 7), error = "two full periods"),
    list(args = list(rep(NA_real_, 60), period = 7.5, s.window = 7),
         error = "non-missing"),
    list(args = list(replace(y, 50, Inf), period = 7.5, s.window = 7),
         error = "^x must not hold infinite values: x\\[50\\] is Inf$"),
    list(args = list(replace(y, c(3, 9), c(NA, -Inf)), period = 7.5, s.window = 7),
         error = "^x must not hold infinite values: x\\[9\\] is -Inf$"),
    # Positions are those of x, also after na.action has dropped its start.
    list(args = list(replace(y, c(1, 2, 40), c(NA, NA, Inf)), period = 7.5,
                     s.window = 7, na.action = stats::na.omit),
         error = "x\\[40\\] is Inf$"),
    list(args = list(y, period = 7.5, s.window = 7, na.action = "no.such.action"),
         error = "^na.action must be a function"),
    list(args = list(y, period = 7.5, s.window = 7, na.action = as.character),
         error = "^na.action must return a numeric"),
    list(args = list(y, period = 7.5, s.window = 7, na.action = function(v) v[-(3:4)]),
         error = "^na.action returned 58 values of 60"),
    list(args = list(y, period = 7.5), error = "^s.window must be given"),
    list(args = list(y, period = 7.5, s.window = "weekly"), error = "^s.window must"),
    list(args = list(y, period = 7.5, s.window = 0), error = "^s.window must"),
    list(args = list(y, period = 7.5, s.window = -3), error = "^s.window must"),
    list(args = list(y, period = 7.5, s.window = NA), error = "^s.window must"),
    list(args = list(y, period = 7.5, s.window = Inf), error = "^s.window must"),
    list(args = list(y, period = 7.5, s.window = c(7, 9)), error = "^s.window must"),
    list(args = list(y, period = 7.5, s.window = 7, t.window = 0), error = "^t.window must"),
    list(args = list(y, period = 7.5, s.window = 7, t.window = "a"), error = "^t.window must"),
    list(args = list(y, period = 7.5, s.window = 7, l.window = -1), error = "^l.window must"),
    list(args = list(y, period = 7.5, s.window = 7, l.window = NaN), error = "^l.window must"),
    list(args = list(y, period = 7.5, s.window = 7, s.degree = 2), error = "^s.degree must"),
    list(args = list(y, period = 7.5, s.window = 7, t.degree = 0.5), error = "^t.degree must"),
    list(args = list(y, period = 7.5, s.window = 7, l.degree = -1), error = "^l.degree must"),
    list(args = list(y, period = 7.5, s.window = 7, s.jump = 0), error = "^s.jump must"),
    list(args = list(y, period = 7.5, s.window = 7, t.jump = NA), error = "^t.jump must"),
    list(args = list(y, period = 7.5, s.window = 7, l.jump = -2), error = "^l.jump must"),
    list(args = list(y, period = 7.5, s.window = 7, robust = NA), error = "^robust must"),
    list(args = list(y, period = 7.5, s.window = 7, robust = "yes"), error = "^robust must"),
    list(args = list(y, period = 7.5, s.window = 7, inner = 0), error = "^inner must"),
    list(args = list(y, period = 7.5, s.window = 7, inner = 1.5), error = "^inner must"),
    list(args = list(y, period = 7.5, s.window = 7, outer = -1), error = "^outer must")
  )
  for (case in cases) {
    expect_error(do.call(stl_frac, case$args), case$error,
                 label = deparse1(case$args[-1]))
  }
})

test_that("accepted edge arguments", {
  y <- generated_series(60, 7.5)$y
  # Exactly two periods are enough.
  expect_s3_class(stl_frac(y[1:15], period = 7.5, s.window = 7), "stl_frac")
  # A period within 1e-8 of a whole number is that whole number.
  expect_identical(stl_frac(y, period = 12 + 1e-10, s.window = 7)$time.series,
                   stl_frac(y, period = 12, s.window = 7)$time.series)
  # "periodic" may be abbreviated as in stats::stl; logical data are numbers.
  expect_identical(stl_frac(y, period = 7.5, s.window = "per")$win[["s"]], 601L)
  expect_s3_class(stl_frac(y > 10, period = 7.5, s.window = 7), "stl_frac")
  # Jumps larger than the series act as a single straight segment.
  expect_s3_class(stl_frac(y, period = 7.5, s.window = 7, t.jump = 1e6), "stl_frac")
})
