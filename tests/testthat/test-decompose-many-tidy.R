# What decompose_many() reports beside the components: the windows that
# s.window = "cv" chose, and tidy frames in and out.

test_that("the windows s.window = \"cv\" chose are reported per series without the fits", {
  s <- batch_fixture(c(96, 120, 30), 12, seed = 300)
  s[[3]] <- s[[3]][1:10]
  x <- list(a = s[[1]], b = s[[2]], short = s[[3]])
  out <- suppressWarnings(decompose_many(x, periods = 12, s.window = "cv"))
  chosen <- attr(out, "s.window")
  expect_identical(names(chosen), c("series", "seasonal"))
  expect_identical(chosen$series, c("a", "b"))
  for (i in 1:2) {
    fit <- stl_frac(s[[i]], s.window = "cv", period = 12)
    expect_identical(chosen$seasonal[[i]], morvek:::window_label(fit$cv$window))
    expect_identical(out$seasonal[out$series == names(x)[i]],
                     as.numeric(fit$time.series[, "seasonal"]))
  }
  expect_null(attr(decompose_many(x[1:2], periods = 12, s.window = 7), "s.window"))

  # Several periods: one column per period, NA where the window was set.
  y <- batch_fixture(c(400, 300), 7, seed = 310)
  long <- data.frame(k = rep(c("p", "q"), lengths(y)),
                     t = c(seq_along(y[[1]]), seq_along(y[[2]])), v = unlist(y))
  out <- decompose_many(long, periods = c(30.5, 7), s.window = list(13, "cv"), key = "k",
                        index = "t", value = "v")
  chosen <- attr(out, "s.window")
  expect_identical(names(chosen), c("k", "seasonal7", "seasonal30.5"))
  expect_true(all(is.na(chosen$seasonal30.5)))
  for (i in 1:2) {
    fit <- mstl_frac(y[[i]], periods = c(30.5, 7), s.window = list(13, "cv"))
    expect_identical(chosen$seasonal7[[i]],
                     morvek:::window_label(attr(fit, "cv")$Seasonal7$window))
  }
})

test_that("a tibble gives a tibble, and a grouped frame its groups as the key", {
  skip_if_not_installed("tibble")
  s <- batch_fixture(c(40, 36), 6, seed = 320)
  long <- tibble::tibble(shop = rep(c("a", "b"), lengths(s)),
                         week = c(seq_along(s[[1]]), seq_along(s[[2]])), sales = unlist(s))
  long <- long[!is.na(long$sales), ]
  out <- decompose_many(long, periods = 6, s.window = 7, key = "shop", index = "week",
                        value = "sales")
  expect_s3_class(out, "tbl_df")
  expect_identical(names(out)[1:3], c("shop", "week", "data"))
  expect_batch(as.data.frame(out), list(shop = c("a", "b")),
               list(seq_along(s[[1]]), seq_along(s[[2]])),
               one_at_a_time(s, 6, s.window = 7), "tibble", "week")
  expect_identical(attr(out, "periods"), 6)
  expect_s3_class(attr(out, "failures"), "data.frame")

  skip_if_not_installed("dplyr")
  grouped <- dplyr::group_by(long, shop)
  out_grouped <- decompose_many(grouped, periods = 6, s.window = 7, index = "week",
                                value = "sales")
  expect_identical(out_grouped, out)
  # An explicit key wins over the groups.
  expect_error(decompose_many(grouped, periods = 6, s.window = 7, key = "week",
                              index = "week", value = "sales"), "must name different columns")
})
