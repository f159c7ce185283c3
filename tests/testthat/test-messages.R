# Messages that name the argument, say what is wrong with the value, and
# point to what to do.

test_that("bad input gets a message naming the argument and the value", {
  y <- generated_series(60, 7.5)$y
  cases <- list(
    list(call = quote(stl_frac(y[1:20], 7, period = 12)),
         message = "^x must hold at least two full periods .*it holds 20, and the period is 12$"),
    list(call = quote(stl_frac(data.frame(y = y), 7, period = 7.5)),
         message = "^x must be one series, not a data frame: stl_frac\\(\\).*decompose_many\\("),
    list(call = quote(mstl_frac(data.frame(y = y), 7)),
         message = "^x must be one series, not a data frame: mstl_frac\\(\\).*decompose_many\\("),
    list(call = quote(mstl_frac(numeric(0), 7)), message = "^x must hold observations: it is empty$"),
    list(call = quote(mstl_frac(c(NA, NA, 3, NA, NA))),
         message = "^x must hold at least two non-missing values .*x\\[3\\], of 5$"),
    list(call = quote(stl_frac(y, 7, period = -3)),
         message = "^period must be a finite number of at least 2, not -3$"),
    list(call = quote(stl_frac(y, 7, s.degree = 2, period = 7.5)),
         message = "^s.degree must be 0 or 1, not 2$"),
    list(call = quote(stl_frac(y, 7, robust = "yes", period = 7.5)),
         message = "^robust must be TRUE or FALSE, not \"yes\"$"),
    list(call = quote(stl_frac(y, 7, inner = 1.5, period = 7.5)),
         message = "^inner must be a whole number of at least 1, not 1.5$"),
    list(call = quote(stl_frac(y, 7, t.jump = c(1, 2), period = 7.5)),
         message = "^t.jump must be a positive number, not 2 values$"),
    list(call = quote(mstl_frac(y, periods = c(7, NA))),
         message = "^periods must be .*, not NA$"),
    list(call = quote(mstl_frac(y, periods = 7, t.window = -1)),
         message = "^t.window must be a positive number, not -1$"),
    list(call = quote(mstl_frac(y, periods = 7, lambda = "log")),
         message = "^lambda must be NULL, \"auto\" or a finite number, not \"log\"$"),
    list(call = quote(mstl_frac(y, periods = 7, foo = 1)),
         message = "^foo is not an argument of stl_frac\\(\\)")
  )
  for (case in cases) {
    expect_error(suppressWarnings(eval(case$call)), case$message, label = deparse1(case$call))
  }
})

test_that("the help page of forecast() on fits shows no internal helper", {
  rd <- tools::Rd_db("morvek")[["forecast.stl_frac.Rd"]]
  text <- paste(utils::capture.output(tools::Rd2txt(rd, options = list(underline_titles = FALSE))),
                collapse = "\n")
  expect_match(text, "forecast(object,", fixed = TRUE)
  expect_no_match(text, "two_cycles")
})
