# The R code snaps periods and cycle positions as the compiled routines do: a
# period through the moving average itself, positions by one tolerance that
# must match the routines' own.

test_that("R snaps periods and positions exactly where the routines do", {
  tol <- morvek:::snap_tolerance
  cases <- data.frame(whole = c(2, 12, 365, 7),
                      offset = c(0.5, 0.9, -0.9, 1.1))
  for (i in seq_len(nrow(cases))) {
    value <- cases$whole[i] + cases$offset[i] * tol
    snapped <- abs(cases$offset[i]) < 1
    label <- format(value, digits = 17)
    expect_identical(morvek:::routine_period(value) == cases$whole[i], snapped,
                     label = label)
    expect_identical(morvek:::snap_whole(value) == cases$whole[i], snapped, label = label)
    # The routines' own position of cycle offset 1 from start 1.
    position <- morvek:::cycle_subseries_cpp(numeric(800), value, 1L, FALSE,
                                             numeric(0))$position[2]
    expect_identical(position == cases$whole[i] + 1, snapped, label = label)
  }
})

test_that("values between elements are interpolated, whole positions read as they are", {
  s <- c(10, NA, 30, 40)
  got <- morvek:::value_at(s, c(1, 3.25, 3 + 1e-9, 0.5, 4.5, 1.5, NA))
  expect_identical(got, c(10, 32.5, 30, NA, NA, NA, NA))
})
