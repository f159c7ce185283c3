# For a whole period the subseries smoother samples each subseries once and
# shares fits between positions a period apart. A period a hair above it has
# the same subseries after snapping, but is smoothed position by position; the
# two must agree bit for bit.
shared_fit_cases <- expand.grid(
  span = c(1L, 4L, 7L, 41L), degree = 0:1, jump = c(1L, 3L), leave_one_out = c(FALSE, TRUE),
  use_rw = c(FALSE, TRUE), missing = c(FALSE, TRUE)
)

test_that("fits shared along an exact cycle equal fits made position by position", {
  set.seed(17)
  n <- 240L
  y <- sin(2 * pi * seq_len(n) / 12) + rnorm(n)
  rw <- runif(n)
  rw[c(5, 60)] <- 0
  for (i in seq_len(nrow(shared_fit_cases))) {
    case <- shared_fit_cases[i, ]
    series <- y
    if (case$missing) series[c(3, 15, 100, 101)] <- NA
    smooth <- function(period) {
      morvek:::stl_subseries_smoother_frac_cpp(series, period, case$span, case$degree,
                                               case$jump, case$use_rw, rw, 12L,
                                               case$leave_one_out)
    }
    expect_identical(smooth(12), smooth(12 + 1e-12), info = paste(case, collapse = " "))
  }
})

test_that("the full smoother gives the same values with and without robustness weights of 1", {
  set.seed(3)
  y <- cumsum(rnorm(500))
  for (span in c(5L, 23L, 600L)) {
    expect_identical(morvek:::stl_full_smoother_cpp(y, span, 1L, 2L, TRUE, rep(1, 500)),
                     morvek:::stl_full_smoother_cpp(y, span, 1L, 2L, FALSE, numeric()),
                     info = span)
  }
})

# A seasonal window as wide as the subseries (as for "periodic") lets positions
# with the same offsets be summed together, in blocks of 8, 4, 2 and 1. Weights
# of 1 make every position take the general way instead, which must give the
# same bits.
together_cases <- expand.grid(period = c(52.18, 7.3, 12.7), degree = 0:1, n_ext = c(0L, 5L),
                              missing = c(FALSE, TRUE), stringsAsFactors = FALSE)

test_that("positions summed together equal positions fitted one by one", {
  set.seed(29)
  n <- 1500L
  y <- 3 + sin(2 * pi * seq_len(n) / 9.7) + rnorm(n)
  for (i in seq_len(nrow(together_cases))) {
    case <- together_cases[i, ]
    series <- y
    if (case$missing) series[c(2, 700, 1499)] <- NA
    smooth <- function(use_rw) {
      morvek:::stl_subseries_smoother_frac_cpp(series, case$period, 10L * n + 1L, case$degree,
                                               n + 1L, use_rw, rep(1, n), case$n_ext, FALSE)
    }
    expect_identical(smooth(FALSE), smooth(TRUE), info = paste(case, collapse = " "))
  }
})
