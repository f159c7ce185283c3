# The compiled routines against the independent R computation of
# helper-reference.R (randomised, value by value), and both against the
# worked examples that fix the intended numbers.

compiled <- function(name) get(name, envir = asNamespace("morvek"))

routines <- list(
  loess_fit = list("loess_fit_cpp", ref_loess_fit),
  local_regression = list("local_regression_cpp", ref_local_regression),
  full_smoother = list("stl_full_smoother_cpp", ref_full_smoother),
  cycle_subseries = list("cycle_subseries_cpp", ref_cycle_subseries),
  frac_smoother = list("stl_subseries_smoother_frac_cpp", ref_subseries_smoother_frac),
  sma = list("simple_moving_average_cpp", ref_sma),
  fma = list("fractional_moving_average_cpp", ref_fma)
)

# Runs one routine both ways on the same arguments.
run_both <- function(routine, args) {
  r <- routines[[routine]]
  list(ours = do.call(compiled(r[[1]]), args), ref = do.call(r[[2]], args))
}

describe_args <- function(args) {
  paste(vapply(names(args), function(a) {
    v <- args[[a]]
    if (length(v) > 6) sprintf("%s=<%d values>", a, length(v))
    else sprintf("%s=%s", a, paste(format(v, digits = 17), collapse = ","))
  }, ""), collapse = " ")
}

# Same length, NA in the same places, values within 1e-12 relative; NULL when
# they agree, otherwise a description of the first difference.
disagreement <- function(ours, ref) {
  ours <- as.double(ours)
  ref <- as.double(ref)
  if (length(ours) != length(ref)) {
    return(sprintf("length %d, reference %d", length(ours), length(ref)))
  }
  na_diff <- which(is.na(ours) != is.na(ref))
  tol <- 1e-12 * pmax(1, abs(ref))
  bad <- which(!is.na(ours) & !is.na(ref) & !(ours == ref | abs(ours - ref) <= tol))
  first <- c(na_diff, bad)[1]
  if (is.na(first)) return(NULL)
  sprintf("%d NA and %d value differences; element %d is %.17g, reference %.17g",
          length(na_diff), length(bad), first, ours[first], ref[first])
}

expect_agree <- function(ours, ref, what = "") {
  problem <- disagreement(ours, ref)
  expect(is.null(problem), paste0(what, ": ", problem))
}

result_disagreement <- function(routine, ours, ref) {
  if (routine %in% c("loess_fit", "local_regression")) {
    if (!identical(names(ours), c("ok", "ys"))) return("not a list (ok, ys)")
    if (!identical(ours$ok, ref$ok)) return(sprintf("ok is %s, reference %s", ours$ok, ref$ok))
    return(disagreement(ours$ys, ref$ys))
  }
  if (routine == "cycle_subseries") {
    if (!identical(ours$index, ref$index)) return("index column differs")
    if (!identical(attr(ours, "target_index"), attr(ref, "target_index"))) {
      return("target_index differs")
    }
    for (col in c("position", "y", "rw")) {
      problem <- disagreement(ours[[col]], ref[[col]])
      if (!is.null(problem)) return(paste(col, problem))
    }
    return(NULL)
  }
  disagreement(ours, ref)
}

# One expectation for a whole table of cases, naming the first few failures.
check_agreement <- function(routine, arg_list) {
  problems <- character(0)
  for (args in arg_list) {
    got <- run_both(routine, args)
    problem <- result_disagreement(routine, got$ours, got$ref)
    if (!is.null(problem)) {
      problems <- c(problems, paste(routine, describe_args(args), "->", problem))
    }
  }
  expect(length(problems) == 0,
         sprintf("%d of %d cases differ:\n%s", length(problems), length(arg_list),
                 paste(head(problems, 5), collapse = "\n")))
}

# --- random inputs -----------------------------------------------------------

random_series <- function(n, missing = 0.1) {
  y <- 5 * sin(seq_len(n) * 0.7) + seq_len(n) / 10 + rnorm(n)
  gone <- runif(n) < missing
  y[gone] <- sample(c(NA, NaN), sum(gone), replace = TRUE)
  y
}

# Weights of every sign; elements beyond n are NaN so that reading them shows.
random_weights <- function(n, kind = sample(c("none", "positive", "mixed", "zero"), 1),
                           extra = sample(0:2, 1)) {
  w <- switch(kind,
    none = return(if (runif(1) < 0.5) numeric(0) else runif(n)),
    positive = runif(n, 0.05, 1),
    zero = numeric(n),
    mixed = sample(c(runif(n), 0, -0.4, NaN), n, replace = TRUE,
                   prob = c(rep(0.7 / n, n), 0.1, 0.1, 0.1))
  )
  c(w, rep(NaN, extra))
}

# An int argument, sometimes as a fractional double that R truncates.
as_int_arg <- function(k) if (runif(1) < 0.2) k + sign(k) * 0.6 else k

test_that("point fits agree with the reference", {
  set.seed(101)
  fits <- lapply(1:150, function(i) {
    n <- sample(c(0:6, 12, 40), 1)
    rw <- if (runif(1) < 0.4) numeric(0) else random_weights(n, extra = 0)
    if (length(rw) != n) rw <- numeric(0)
    list(x = sample(c(runif(n, -5, 20), rep(3, 2), NaN), n, replace = TRUE),
         y = random_series(n, 0.15), rw = rw,
         target = sample(c(runif(1, -5, 25), 3), 1),
         bandwidth = sample(c(0, -1, runif(3, 0.5, 15)), 1),
         degree = as_int_arg(sample(c(0, 1, 1, 2, -1), 1)),
         range = sample(c(0, 1, 10, 1e4), 1))
  })
  check_agreement("loess_fit", fits)

  regressions <- lapply(1:150, function(i) {
    n <- sample(c(0:4, 10, 30, 80), 1)
    left <- sample(-4:(n + 3), 1)
    list(y = random_series(n, 0.15), span = as_int_arg(sample(0:(n + 5), 1)),
         degree = sample(c(0, 1, 1, 2, -1), 1), target = as_int_arg(sample(-3:(n + 3), 1)),
         left = left, right = left + sample(-2:(n + 2), 1),
         use_rw = sample(c(TRUE, FALSE, NA), 1), rw = random_weights(n, "mixed"))
  })
  check_agreement("local_regression", regressions)
})

test_that("the full-series smoother agrees with the reference", {
  set.seed(202)
  cases <- lapply(1:70, function(i) {
    n <- sample(c(0, 1, 2, 3, 5, 10, 11, 37, 120), 1)
    kind <- sample(c("none", "positive", "mixed", "zero"), 1)
    list(y = random_series(n, sample(c(0, 0.1, 0.5), 1)),
         span = as_int_arg(sample(unique(pmax(0, c(1, 2, 3, 7, n - 1, n, n + 1, n + 4))), 1)),
         degree = sample(c(0, 1, 1, 2, -1), 1),
         jump = as_int_arg(sample(unique(c(-2, 0, 1, 2, 3, 4, n - 2, n - 1, n, n + 5)), 1)),
         use_rw = kind != "none", rw = random_weights(n, kind))
  })
  long <- list(y = random_series(2000), span = 15, degree = 1, jump = 3,
               use_rw = TRUE, rw = random_weights(2000, "mixed"))
  check_agreement("full_smoother", c(cases, list(long)))
})

test_that("the linear correction starts where the spread reaches a thousandth of the range", {
  # A local linear fit is corrected only when the root spread of its window
  # exceeds 0.001 * (n - 1); the smoothers skip that test where a bound on the
  # spread settles it. Lengths just either side of the threshold of a middle
  # window catch a bound that skips too much.
  set.seed(606)
  cases <- list()
  for (span in c(13L, 23L)) {
    h <- (span - 1) / 2
    d <- -h:h
    k <- ifelse(abs(d) > 0.999 * h, 0, (1 - (abs(d) / h)^3)^3)
    root_spread <- sqrt(sum(k * d^2) / sum(k))
    for (n in round(1000 * root_spread) + c(-2L, 3L)) {
      y <- cumsum(rnorm(n))
      for (rw in list(numeric(0), runif(n, 0.2, 1))) {
        cases[[length(cases) + 1]] <- list(y = y, span = span, degree = 1, jump = 2,
                                           use_rw = length(rw) > 0, rw = rw)
      }
    }
  }
  check_agreement("full_smoother", cases)
  # Period 1: the subseries is the series itself.
  check_agreement("frac_smoother", lapply(cases[c(2, 4, 6, 8)], function(a) {
    c(a[c("y", "span", "degree")], list(period = 1, jump = 1L, use_rw = a$use_rw,
                                        rw = a$rw, n_ext = 2L, leave_one_out = FALSE))
  }))
})

periods <- c(0.5, 0.7, 1, 2.5, 3.5, 4.1, 7.5, 12, 52.18)

test_that("the cycle-subseries table agrees with the reference", {
  set.seed(303)
  cases <- lapply(1:80, function(i) {
    n <- sample(c(0, 1, 4, 10, 24, 60, 124, 300), 1)
    period <- sample(c(periods, n + 3), 1)
    kind <- sample(c("none", "positive", "mixed", "zero"), 1)
    list(y = random_series(n, 0.2), period = period,
         start = as_int_arg(sample(-60:(n + 60), 1)),
         use_rw = kind != "none", rw = random_weights(n, kind))
  })
  check_agreement("cycle_subseries", cases)
})

test_that("the fractional subseries smoother agrees with the reference", {
  set.seed(404)
  cases <- lapply(1:40, function(i) {
    n <- sample(c(0, 1, 3, 8, 20, 45, 90), 1)
    period <- sample(c(periods, n + 2), 1)
    kind <- sample(c("none", "none", "positive", "mixed", "zero"), 1)
    list(y = random_series(n, sample(c(0, 0.1, 0.4), 1)), period = period,
         span = as_int_arg(sample(c(0, 1, 2, 3, 4, 5, 7, 12), 1)),
         degree = sample(c(0, 1, 1, 2, -1), 1),
         jump = as_int_arg(sample(c(-2, 0, 1, 1, 2, 3, 10), 1)),
         use_rw = kind != "none", rw = random_weights(n, kind),
         n_ext = sample(c(0, 1, 2, 5, n + 3), 1), leave_one_out = sample(c(TRUE, FALSE), 1))
  })
  long <- list(y = random_series(800), period = 52.18, span = 7, degree = 1, jump = 2,
               use_rw = TRUE, rw = random_weights(800, "positive"), n_ext = 53,
               leave_one_out = FALSE)
  check_agreement("frac_smoother", c(cases, list(long)))
})

test_that("moving averages agree with the reference", {
  set.seed(505)
  sma <- lapply(1:60, function(i) {
    n <- sample(c(1, 2, 5, 30, 300, 2000), 1)
    list(y = random_series(n, sample(c(0, 0, 0.01), 1)), window = as_int_arg(sample(1:n, 1)))
  })
  check_agreement("sma", sma)
  fma <- lapply(1:80, function(i) {
    n <- sample(c(1, 2, 5, 30, 300, 2000), 1)
    p <- sample(c(1, runif(1, 1, n), floor(runif(1, 1, n)) + c(-3e-9, 5e-9, 3e-8)), 1)
    list(y = random_series(n, sample(c(0, 0, 0.01), 1)), p = min(max(p, 1), n),
         frac_first = sample(c(TRUE, FALSE, NA), 1))
  })
  check_agreement("fma", fma)
})

# --- argument errors ---------------------------------------------------------

test_that("invalid arguments raise the documented errors, in order", {
  y5 <- as.double(1:5)
  cases <- list(
    list("loess_fit", list(x = 1:3, y = 1:4, rw = 1:2, target = 1, bandwidth = 1, degree = 1, range = 1),
         "x and y must have the same length"),
    list("loess_fit", list(x = 1:4, y = 1:4, rw = 1:3, target = 1, bandwidth = 1, degree = 1, range = 1),
         "rw must be empty or as long as y"),
    list("loess_fit", list(x = 1:4, y = 1:4, rw = 1:5, target = 1, bandwidth = 1, degree = 1, range = 1),
         "rw must be empty or as long as y"),
    list("local_regression", list(y = y5, span = 3, degree = 1, target = 2, left = 1, right = 3,
                                  use_rw = TRUE, rw = 1:4), "rw must have the same length as y"),
    list("full_smoother", list(y = 7, span = 3, degree = 1, jump = 1, use_rw = TRUE, rw = numeric(0)),
         "rw must have the same length as y"),
    list("cycle_subseries", list(y = y5, period = NaN, start = 1, use_rw = TRUE, rw = 1),
         "period must be positive"),
    list("cycle_subseries", list(y = y5, period = 2.5, start = 1, use_rw = TRUE, rw = 1:4),
         "rw must have the same length as y"),
    list("frac_smoother", list(y = y5, period = 0, span = 3, degree = 1, jump = 1, use_rw = TRUE,
                               rw = 1, n_ext = -1, leave_one_out = FALSE), "period must be positive"),
    list("frac_smoother", list(y = y5, period = -1, span = 3, degree = 1, jump = 1, use_rw = FALSE,
                               rw = 1, n_ext = 0, leave_one_out = FALSE), "period must be positive"),
    list("frac_smoother", list(y = y5, period = NaN, span = 3, degree = 1, jump = 1, use_rw = FALSE,
                               rw = 1, n_ext = -2, leave_one_out = FALSE), "period must be positive"),
    list("frac_smoother", list(y = y5, period = 2.5, span = 3, degree = 1, jump = 1, use_rw = TRUE,
                               rw = 1, n_ext = -1, leave_one_out = FALSE), "n_ext must be non-negative"),
    list("frac_smoother", list(y = y5, period = 2.5, span = 3, degree = 1, jump = 1, use_rw = TRUE,
                               rw = 1:4, n_ext = 0, leave_one_out = TRUE), "rw must have the same length as y"),
    list("sma", list(y = y5, window = 6), "Moving average window too large"),
    list("sma", list(y = numeric(0), window = 1), "Moving average window too large"),
    list("fma", list(y = numeric(0), p = 1 - 1e-9, frac_first = TRUE), "p must be at least 1"),
    list("fma", list(y = y5, p = NaN, frac_first = FALSE), "p must be at least 1"),
    list("fma", list(y = y5, p = 5.5, frac_first = FALSE), "Moving average window too large"),
    list("fma", list(y = y5, p = Inf, frac_first = TRUE), "Moving average window too large"),
    list("fma", list(y = numeric(0), p = 1, frac_first = TRUE), "Moving average window too large")
  )
  for (case in cases) {
    r <- routines[[case[[1]]]]
    for (f in list(compiled(r[[1]]), r[[2]])) {
      err <- tryCatch({ do.call(f, case[[2]]); NULL }, error = identity)
      expect_identical(conditionMessage(err), case[[3]],
                       label = paste(case[[1]], describe_args(case[[2]])))
    }
  }
  # Without use_rw a weight vector of any length is accepted.
  expect_no_error(compiled("stl_subseries_smoother_frac_cpp")(y5, 2.5, 3, 1, 1, FALSE, 1, 0, FALSE))
  expect_no_error(compiled("cycle_subseries_cpp")(y5, 2.5, 1, FALSE, 1:2))
})

# --- worked examples, checked on both computations ---------------------------

# Both results must match `expected` within tol (relative above 1), NA where NA.
expect_example <- function(routine, args, expected, tol = 1e-12) {
  got <- run_both(routine, args)
  for (impl in c("ours", "ref")) {
    value <- got[[impl]]
    if (is.list(value) && !is.data.frame(value)) {
      expect_identical(value$ok, !is.na(expected))
      value <- value$ys
    }
    what <- paste(impl, routine, describe_args(args))
    expect_identical(is.na(value), is.na(expected), label = what)
    ok <- !is.na(expected)
    close <- value[ok] == expected[ok] |
      abs(value[ok] - expected[ok]) <= tol * pmax(1, abs(expected[ok]))
    expect(isTRUE(all(close)),
           sprintf("%s: got %s, expected %s", what, paste(format(value, digits = 10), collapse = " "),
                   paste(expected, collapse = " ")))
  }
  invisible(got)
}

tricube <- function(r) (1 - r * r * r)^3

test_that("local estimate examples hold for loess_fit", {
  line <- c(3, 5, 7, 9, 11)
  squares <- (1:5)^2
  fit <- function(y, target, bandwidth, degree, range = 4, x = 1:5, rw = numeric(0)) {
    list(x = x, y = y, rw = rw, target = target, bandwidth = bandwidth,
         degree = degree, range = range)
  }
  k15 <- tricube(1 / 1.5)
  examples <- list(
    list(fit(line, 2, 3, 1), 5),
    list(fit(line, 2, 3, 0), 5.44471099, 1e-9),
    list(fit(line, 2, 3, 2), 5.44471099, 1e-9),
    list(fit(line, 2, 3, -1), 5.44471099, 1e-9),
    list(fit(squares, 2.5, 3, 1), 7.41043003, 1e-9),
    list(fit(squares, 2.5, 3, 0), 7.69961060, 1e-9),
    list(fit(squares, 2.5, 3, 1, range = 1e6), 7.69961060, 1e-9),
    # only a scale that the spread does not exceed skips the correction
    list(fit(1:3, 1, 1.5, 1, x = 1:3, range = NaN), 1, 1e-12),
    list(fit(c(1, 2, NaN, 4, 5), 3, 3, 0), 3),
    list(fit(numeric(0), 1, 1, 1, x = numeric(0)), NA_real_),
    # bandwidth 0: only points at distance 0, each with weight 1
    list(fit(c(10, 20, 40, 50), 2, 0, 0, x = c(1, 2, 2, 3)), 30),
    # cut-offs: 0.999 h takes part, 0.001 h has weight exactly 1
    list(fit(c(0, 1), 0, 1, 0, x = c(0, 0.999)), tricube(0.999) / (1 + tricube(0.999))),
    list(fit(c(0, 1), 0, 1, 0, x = c(0, 0.001)), 0.5),
    # degree 1 with one position: no correction, the weighted mean
    list(fit(c(1, 2, 6), 5, 10, 1, x = c(2, 2, 2)), 3),
    # a NaN position takes part with weight 1 and switches the correction off
    list(fit(c(1, 5, 3), 2, 1.5, 1, x = c(1, NaN, 3)), (k15 + 5 + 3 * k15) / (2 * k15 + 1)),
    # a NaN weight beyond the cut-off is harmless, within it the fit fails
    list(fit(c(1, 2, 3), 1, 1.5, 0, x = 1:3, rw = c(1, 1, NaN)), (1 + 2 * k15) / (1 + k15)),
    list(fit(c(1, 2, 3), 1, 1.5, 0, x = 1:3, rw = c(NaN, 1, 1)), NA_real_),
    list(fit(c(1, 2, 3), 1, 1.5, 0, x = 1:3, rw = c(0, 0, 1)), NA_real_),
    list(fit(c(1, 2, 3), 1, 5, 0, x = 1:3, rw = c(1, -2, 0)), NA_real_)
  )
  for (e in examples) expect_example("loess_fit", e[[1]], e[[2]], if (length(e) > 2) e[[3]] else 1e-12)

  failed <- run_both("loess_fit", fit(numeric(0), 1, 1, 1, x = numeric(0)))$ours
  expect_true(is.na(failed$ys) && !is.nan(failed$ys))
  unsorted <- c(4, 1, 5, 2, 3)
  expect_equal(run_both("loess_fit", fit(squares[unsorted], 2.5, 3, 1, x = unsorted))$ours$ys,
               7.41043003, tolerance = 1e-9)
})

test_that("leave-one-out examples of the local estimate hold", {
  line <- c(3, 5, 7, 9, 11)
  le <- function(bandwidth, excluded) {
    ref_local_estimate(1:5, line, NULL, 3, bandwidth, 1, 4, excluded)$ys
  }
  expect_equal(le(2, 2), 7)
  expect_true(is.na(le(1, 2)))
  expect_equal(le(1, -1), 7)
  expect_equal(le(1, 5), 7)
  # Through the compiled smoother with period 1, the subseries is the series.
  smooth <- function(span) {
    run_both("frac_smoother", list(y = line, period = 1, span = span, degree = 1, jump = 1,
                                   use_rw = FALSE, rw = numeric(0), n_ext = 0,
                                   leave_one_out = TRUE))
  }
  for (got in smooth(5)) expect_equal(got[3], 7)
  for (got in smooth(3)) expect_true(is.na(got[3]) && !is.nan(got[3]))
})

test_that("local_regression examples hold", {
  squares <- as.double((1:10)^2)
  reg <- function(y = squares, span = 9, degree = 1, target = 1, left = -3, right = 5,
                  use_rw = FALSE, rw = numeric(0)) {
    list(y = y, span = span, degree = degree, target = target, left = left,
         right = right, use_rw = use_rw, rw = rw)
  }
  examples <- list(
    list(reg(), 0.37972688, 1e-8),
    list(reg(left = 6, right = 4), NA_real_),
    list(reg(left = 12, right = 15, target = 12), NA_real_),
    list(reg(y = c(1, NA, NaN, 4), left = 2, right = 3, target = 2), NA_real_),
    list(reg(use_rw = TRUE, rw = rep(1, 11)), 0.37972688, 1e-8)
  )
  for (e in examples) expect_example("local_regression", e[[1]], e[[2]], if (length(e) > 2) e[[3]] else 1e-12)
  # span = n + 3 widens the bandwidth of the requested window (6) by 1.
  wide <- run_both("local_regression", reg(span = 13, target = 4, left = 1, right = 10))
  plain <- run_both("loess_fit", list(x = 1:10, y = squares, rw = numeric(0), target = 4,
                                      bandwidth = 7, degree = 1, range = 9))
  expect_agree(wide$ours$ys, plain$ours$ys)
  expect_agree(wide$ref$ys, plain$ref$ys)
})

test_that("geometry examples hold for the cycle-subseries table", {
  geometry <- data.frame(
    n = c(30, 10, 24, 24, 24, 10, 5, 124, 0, 1, 1),
    period = c(12, 2.5, 7.5, 7.5, 7.5, 2.5, 0.5, 4.1, 3, 0.7, 0.7),
    start = c(1, 3, 20, 0, 26, -4, 1, 1, 1, 22, -20),
    count = c(3, 3, 3, 3, 3, 4, 9, 31, 0, 1, 1),
    target = c(1, 1, 3, 0, 4, -1, 1, 1, 1, 31, -29),
    first = c(1, 3, 5, 7.5, 3.5, 1, 1, 1, NA, 1, 1),
    second = c(13, 5.5, 12.5, 15, 11, 3.5, 1.5, 5.1, NA, NA, NA),
    last = c(25, 8, 20, 22.5, 18.5, 8.5, 5, 124, NA, 1, 1)
  )
  # The last two rows need the walks: the closed-form offset guesses miss by
  # one there, because 22 - 30 * 0.7 and -20 + 30 * 0.7 only snap onto 1.
  for (i in seq_len(nrow(geometry))) {
    g <- geometry[i, ]
    for (tab in run_both("cycle_subseries", list(y = as.double(seq_len(g$n)), period = g$period,
                                                  start = g$start, use_rw = FALSE, rw = numeric(0)))) {
      expect_identical(tab$index, seq_len(g$count))
      expect_identical(attr(tab, "target_index"), as.integer(g$target))
      expect_identical(names(tab), c("index", "position", "y", "rw"))
      if (g$count > 0) expect_identical(tab$position[c(1, g$count)], c(g$first, g$last))
      if (g$count > 1) expect_identical(tab$position[2], g$second)
    }
  }
})

test_that("sampling examples hold for the cycle-subseries table", {
  # Rows at 12.5, 12.25 and 12 come from these periods (start 1 or 20, n = 24).
  at <- list("12.5" = c(7.5, 20), "12.25" = c(11.25, 1), "12" = c(11, 1))
  samples <- data.frame(
    position = c("12.5", "12.5", "12.5", "12.5", "12.5", "12.5", "12.25", "12.5", "12", "12.5"),
    wl = c(NA, 0.25, 1, 0, -0.5, NA, NA, NA, 0.3, NaN),
    wr = c(NA, 0.75, 0, 0, 1, NA, NA, NA, 5, 1),
    missing = c("", "", "", "", "", "13", "12", "12,13", "12", ""),
    value = c(5, 5.5, 4, 5, 12, 4, 6, NaN, NA, 5),
    weight = c(1, 0.5, 0.5, 0, 0.25, 0.5, 0.25, 0, 0.3, 0)
  )
  for (i in seq_len(nrow(samples))) {
    s <- samples[i, ]
    y <- as.double(1:24)
    y[12:13] <- c(4, 6)
    # stored NA at 12 and NaN at 13, to see that they pass on as stored
    gone <- as.integer(strsplit(s$missing, ",")[[1]])
    y[gone] <- c(`12` = NA_real_, `13` = NaN)[as.character(gone)]
    rw <- rep(1, 24)
    rw[12:13] <- c(s$wl, s$wr)
    use_rw <- !(is.na(s$wl) && !is.nan(s$wl))
    geometry <- at[[s$position]]
    for (tab in run_both("cycle_subseries", list(y = y, period = geometry[1], start = geometry[2],
                                                  use_rw = use_rw, rw = rw))) {
      expect_identical(tab$position[2], as.double(s$position))
      expect_identical(is.nan(tab$y[2]), is.nan(s$value), label = paste("row", i))
      expect_identical(is.na(tab$y[2]), is.na(s$value), label = paste("row", i))
      if (!is.na(s$value)) expect_equal(tab$y[2], s$value, tolerance = 1e-12)
      expect_equal(tab$rw[2], s$weight, tolerance = 1e-12)
    }
  }
})

test_that("snapping, sub-unit periods and missing observations in the table", {
  set.seed(606)
  y <- rnorm(124)
  rw <- runif(124)
  for (tab in run_both("cycle_subseries", list(y = y, period = 4.1, start = 1, use_rw = TRUE, rw = rw))) {
    expect_identical(nrow(tab), 31L)
    expect_identical(tab$position[31], 124)
    expect_identical(c(tab$y[31], tab$rw[31]), c(y[124], rw[124]))
  }
  snap <- list(list(2 + 5e-9, TRUE), list(2 + 2e-8, FALSE))
  for (s in snap) {
    for (tab in run_both("cycle_subseries", list(y = y[1:5], period = s[[1]], start = 1,
                                                  use_rw = FALSE, rw = numeric(0)))) {
      expect_identical(tab$position[2] == 3, s[[2]])
      expect_identical(tab$y[2] == y[3], s[[2]])
    }
  }
  y5 <- c(1, 2, NA, 4, 5)
  for (tab in run_both("cycle_subseries", list(y = y5, period = 0.5, start = 1,
                                                use_rw = FALSE, rw = numeric(0)))) {
    expect_identical(tab$position, seq(1, 5, by = 0.5))
    expect_true(is.na(tab$y[5]) && !is.nan(tab$y[5]))
    expect_identical(tab$rw[4:6], c(0.5, 1, 0.5))
    expect_identical(tab$y[4:6], c(2, NA, 4))
  }
  for (tab in run_both("cycle_subseries", list(y = numeric(0), period = 7.5, start = 1,
                                                use_rw = FALSE, rw = numeric(0)))) {
    expect_identical(nrow(tab), 0L)
    expect_identical(attr(tab, "target_index"), 1L)
  }
})

test_that("window rules of the subseries fit hold in the reference", {
  windows <- data.frame(
    span = c(5, 4, 6, 5, 5, 5, 5, 1, 7, 7),
    target = c(4, 4, 5, 1, 10, 0, 12, 3, 2, -1),
    count = c(10, 10, 10, 10, 10, 10, 10, 10, 4, 4),
    first = c(2, 3, 3, 1, 6, 1, 6, 3, 1, 1),
    last = c(6, 6, 8, 5, 10, 5, 10, 3, 4, 4),
    bandwidth = c(2, 2, 3, 4, 4, 5, 6, 0, 3, 6)
  )
  for (i in seq_len(nrow(windows))) {
    w <- windows[i, ]
    got <- ref_window(w$count, w$span, w$target)
    expect_identical(unname(unlist(got)), unname(unlist(w[c("first", "last", "bandwidth")])))
  }
  s <- ref_make_subseries(as.double(1:10), NULL, 2.5, 1)
  expect_equal(ref_fit_window(s, 4, 1, 0, FALSE)$ys, -1.5)
  expect_equal(ref_fit_window(s, 4, 0, 0, FALSE)$ys, 2.45346, tolerance = 2e-6)
  expect_equal(ref_fit_window(s, 4, 1, 5, FALSE)$ys, 11)
  expect_equal(ref_fit_window(s, 4, 1, 2, TRUE)$ys, 3.5)
  expect_false(ref_fit_window(s, 0, 1, 2, FALSE)$ok)
})

test_that("full-series smoother examples hold", {
  pi10 <- c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3)
  sm <- function(y = pi10, span = 5, degree = 1, jump = 1, use_rw = FALSE, rw = numeric(0)) {
    list(y = y, span = span, degree = degree, jump = jump, use_rw = use_rw, rw = rw)
  }
  examples <- list(
    list(sm(), c(2.452858, 2.431787, 2.282137, 3.004174, 5.0, 5.850584, 5.149416,
                 4.568447, 4.306668, 3.675061), 5e-7),
    list(sm(jump = 4), c(2.452858, 3.089644, 3.726429, 4.363215, 5.0, 4.826667,
                         4.653334, 4.480001, 4.306668, 3.675061), 5e-7),
    list(sm(y = numeric(0)), numeric(0)),
    list(sm(y = NA_real_, span = 0, jump = -1), NA_real_),
    list(sm(y = rep(2.5, 9), span = 4, degree = 1, jump = 3), rep(2.5, 9)),
    list(sm(y = rep(2.5, 9), span = 12, degree = 0, jump = 2), rep(2.5, 9)),
    list(sm(y = c(1, NA, 3, NaN, 5), span = 1), c(1, NA, 3, NaN, 5)),
    list(sm(y = c(1, NA, 3, NaN, 5), span = 2), c(1, NA, 3, NaN, 5)),
    list(sm(use_rw = TRUE, rw = c(rep(1, 10), NaN)), c(2.452858, 2.431787, 2.282137,
      3.004174, 5.0, 5.850584, 5.149416, 4.568447, 4.306668, 3.675061), 5e-7)
  )
  for (e in examples) expect_example("full_smoother", e[[1]], e[[2]], if (length(e) > 2) e[[3]] else 1e-12)

  nan1 <- run_both("full_smoother", sm(y = NaN))
  expect_true(is.nan(nan1$ours) && is.nan(nan1$ref))
  for (impl in c("ours", "ref")) {
    one <- run_both("full_smoother", sm(jump = 1))[[impl]]
    for (jump in c(0, -3)) expect_identical(run_both("full_smoother", sm(jump = jump))[[impl]], one)
    ends <- run_both("full_smoother", sm(jump = 9))[[impl]]
    expect_equal(ends, ends[1] + (0:9) * (ends[10] - ends[1]) / 9, tolerance = 1e-12)
    y11 <- c(pi10, 8)
    r11 <- run_both("full_smoother", sm(y = y11, jump = 4))[[impl]]
    expect_identical(r11[10], r11[9] + (r11[11] - r11[9]) / 2)
    expect_identical(r11[c(1, 5, 9, 11)], run_both("full_smoother", sm(y = y11))[[impl]][c(1, 5, 9, 11)])
  }
})

test_that("fractional subseries smoother examples hold", {
  y10 <- as.double(1:10)
  fs <- function(y = y10, period = 2.5, span = 4, degree = 1, jump = 1, use_rw = FALSE,
                 rw = numeric(0), n_ext = 2, leave_one_out = FALSE) {
    list(y = y, period = period, span = span, degree = degree, jump = jump, use_rw = use_rw,
         rw = rw, n_ext = n_ext, leave_one_out = leave_one_out)
  }
  loo <- c(-1, 0, 1, 2, 5.5, 4, 5, 6, 7, 5.5, 9, 10, 11, 12)
  zero <- rep(0, 10)
  y14 <- c(2, 9, 4, 7, 1, NaN, 3, 6, 5, 10, 2, 7, 4, 9)
  examples <- list(
    list(fs(), -1:12),
    list(fs(jump = 3), -1:12),
    list(fs(leave_one_out = TRUE), loo),
    list(fs(use_rw = TRUE, rw = zero), c(1.5, 2.5, 1:10, 8.5, 9.5)),
    list(fs(use_rw = TRUE, rw = zero, leave_one_out = TRUE), c(1.5, 2.5, rep(NA, 10), 8.5, 9.5)),
    list(fs(span = 1, n_ext = 1), c(2.5, 1:10, 8.5)),
    list(fs(span = 0, n_ext = 1), c(2.5, 1:10, 8.5)),
    list(fs(period = 30, n_ext = 3), c(0, 0, 0, 1:10, 0, 0, 0)),
    list(fs(y = c(3, 7, 11), period = 5, n_ext = 1, leave_one_out = TRUE), c(0, 3, 7, 11, 0)),
    list(fs(y = numeric(0)), c(0, 0, 0, 0)),
    list(fs(y = y14, period = 3.5, span = 5, degree = 0, jump = 2),
         c(6.668450, 4.631431, 3.418650, 6.233513, 4.916105, 5.226688, 4.174165, 6.427164,
           5.290885, 4.997913, 4.498782, 7.660984, 3.773312, 5.469604, 5.651037, 6.872025,
           4.999873, 5.052590), 5e-7)
  )
  for (e in examples) expect_example("frac_smoother", e[[1]], e[[2]], if (length(e) > 2) e[[3]] else 1e-12)
  # The first of the 14-value example, from its definition.
  k <- tricube(c(1, 3) / 4)
  expect_equal(sum(k * c(6.5, 7.5)) / sum(k), 6.668450, tolerance = 1e-7)
  # An extension whose own fit fails (negative weights outweigh) falls back
  # on the fit at the nearest end of its subseries, positions 1 and 4.
  k <- tricube(1 / 2)
  for (got in run_both("frac_smoother", fs(y = c(10, 0, 0, 20, 0), period = 3, degree = 0,
                                           use_rw = TRUE, rw = c(-1, 1, 1, 2, 1), n_ext = 3))) {
    expect_equal(got[c(1, 4)], rep((-10 + 2 * k * 20) / (-1 + 2 * k), 2), tolerance = 1e-12)
  }
  # Failed leave-one-out fits are NA, not NaN.
  na <- run_both("frac_smoother", fs(use_rw = TRUE, rw = zero, leave_one_out = TRUE))
  expect_false(any(is.nan(na$ours)))
})

test_that("moving average examples hold", {
  examples <- list(
    list("sma", list(y = 1:5, window = 2), c(1.5, 2.5, 3.5, 4.5)),
    list("sma", list(y = 1:5, window = 5), 3),
    list("fma", list(y = 1:5, p = 2.5, frac_first = FALSE), c(1.8, 2.8, 3.8)),
    list("fma", list(y = 1:5, p = 2.5, frac_first = TRUE), c(2.2, 3.2, 4.2)),
    list("fma", list(y = 1:3, p = 1.5, frac_first = FALSE), c(1 + 0.5 * 2, 2 + 0.5 * 3) / 1.5),
    list("fma", list(y = 1:3, p = 1.5, frac_first = TRUE), c(0.5 * 1 + 2, 0.5 * 2 + 3) / 1.5),
    list("fma", list(y = c(2, 7, 1, 8), p = 4, frac_first = TRUE), 4.5),
    list("sma", list(y = c(1, NaN, 3, 4, 5, 6), window = 2), rep(NaN, 5)),
    list("sma", list(y = c(1, 2, Inf, 4, 5, 6), window = 2), c(1.5, Inf, Inf, NaN, NaN))
  )
  for (e in examples) expect_example(e[[1]], e[[2]], e[[3]])

  for (impl in c("ours", "ref")) {
    tenths <- run_both("sma", list(y = c(0.1, 0.2, 0.3), window = 1))[[impl]]
    expect_identical(tenths, c(0.1, 0.2 + 2^-55, 0.3 + 2^-54))
    set.seed(707)
    y <- rnorm(40)
    sma3 <- run_both("sma", list(y = y, window = 3))[[impl]]
    for (p in c(3, 3 - 5e-12)) {
      for (ff in c(TRUE, FALSE)) {
        expect_identical(run_both("fma", list(y = y, p = p, frac_first = ff))[[impl]], sma3)
      }
    }
    unsnapped <- run_both("fma", list(y = y, p = 3 - 1e-7, frac_first = FALSE))[[impl]]
    expect_length(unsnapped, 38)
    expect_false(identical(unsnapped, sma3))
    whole <- run_both("fma", list(y = y, p = 40, frac_first = FALSE))[[impl]]
    expect_equal(whole, mean(y), tolerance = 1e-12)
  }
})
