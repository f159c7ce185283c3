routine_table <- data.frame(
  name = c("_morvek_loess_fit_cpp", "_morvek_cycle_subseries_cpp",
           "_morvek_local_regression_cpp", "_morvek_simple_moving_average_cpp",
           "_morvek_stl_full_smoother_cpp", "_morvek_stl_subseries_smoother_frac_cpp",
           "_morvek_fractional_moving_average_cpp"),
  args = c(7L, 5L, 8L, 2L, 6L, 9L, 3L)
)

test_that("the seven routines are registered in order with their argument counts", {
  calls <- getDLLRegisteredRoutines("morvek")$.Call
  expect_identical(names(calls), routine_table$name)
  expect_identical(unname(vapply(calls, function(r) r$numParameters, 1L)),
                   routine_table$args)
  expect_length(getDLLRegisteredRoutines("morvek")$.C, 0)
})

test_that("no unregistered symbol of the library is reachable", {
  dll <- getLoadedDLLs()[["morvek"]]
  for (sym in c("local_estimate", "make_subseries", "loess_fit_cpp", "R_init_morvek")) {
    expect_error(getNativeSymbolInfo(sym, dll), info = sym)
  }
  expect_false(is.loaded("local_estimate", PACKAGE = "morvek"))
})

test_that("R passes each routine exactly its registered number of arguments", {
  expect_error(.Call(morvek:::`_morvek_simple_moving_average_cpp`, 1:3),
               "Incorrect number of arguments")
})

test_that("vector arguments of other atomic types are coerced to double", {
  line <- c(3, 5, 7, 9, 11)
  as_double <- morvek:::loess_fit_cpp(as.double(1:5), line, numeric(), 2, 3, 1, 4)
  expect_identical(morvek:::loess_fit_cpp(1:5, as.integer(line), numeric(), 2, 3, 1, 4),
                   as_double)
  expect_identical(morvek:::simple_moving_average_cpp(c(TRUE, FALSE, TRUE), 2L),
                   c(0.5, 0.5))
  expect_identical(morvek:::simple_moving_average_cpp(as.raw(c(2, 4)), 2L), 3)
})

test_that("scalars are converted by R's rules", {
  y <- c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3)
  # 2.7 truncates to a span of 2.
  expect_identical(morvek:::stl_full_smoother_cpp(y, 2.7, 1L, 1L, FALSE, numeric()),
                   morvek:::stl_full_smoother_cpp(y, 2L, 1L, 1L, FALSE, numeric()))
  # NA for a logical reaches the routine as true: rw is then required.
  expect_error(morvek:::stl_full_smoother_cpp(y, 5L, 1L, 1L, NA, numeric()),
               "rw must have the same length as y", fixed = TRUE)
  expect_identical(morvek:::stl_full_smoother_cpp(y, 5L, 1L, 1L, NA, rep(1, 10)),
                   morvek:::stl_full_smoother_cpp(y, 5L, 1L, 1L, TRUE, rep(1, 10)))
})

conversion_errors <- data.frame(
  what = c("NULL rw", "NULL rw without weights", "character y", "list y",
           "length-2 degree", "NULL degree", "character span", "length-0 period"),
  message = c("Not compatible with requested type: [type=NULL; target=double].",
              "Not compatible with requested type: [type=NULL; target=double].",
              "Not compatible with requested type: [type=character; target=double].",
              "Not compatible with requested type: [type=list; target=double].",
              "Expecting a single value: [extent=2].",
              "Expecting a single value: [extent=0].",
              "Not compatible with requested type: [type=character; target=integer].",
              "Expecting a single value: [extent=0].")
)
conversion_calls <- list(
  function() morvek:::stl_full_smoother_cpp(1:5, 3L, 1L, 1L, TRUE, NULL),
  function() morvek:::stl_full_smoother_cpp(1:5, 3L, 1L, 1L, FALSE, NULL),
  function() morvek:::simple_moving_average_cpp(letters, 2L),
  function() morvek:::simple_moving_average_cpp(list(1, 2), 2L),
  function() morvek:::stl_full_smoother_cpp(1:5, 3L, c(1L, 0L), 1L, FALSE, numeric()),
  function() morvek:::stl_full_smoother_cpp(1:5, 3L, NULL, 1L, FALSE, numeric()),
  function() morvek:::stl_full_smoother_cpp(1:5, "3", 1L, 1L, FALSE, numeric()),
  function() morvek:::fractional_moving_average_cpp(1:5, numeric(), TRUE)
)

test_that("arguments R cannot convert are refused with Rcpp's messages", {
  for (i in seq_len(nrow(conversion_errors))) {
    expect_error(conversion_calls[[i]](), conversion_errors$message[i], fixed = TRUE,
                 info = conversion_errors$what[i])
  }
})

test_that("errors of the operations reach R with their message alone", {
  err <- tryCatch(morvek:::loess_fit_cpp(1:3, 1:4, numeric(), 1, 1, 1, 1),
                  error = identity)
  expect_identical(conditionMessage(err), "x and y must have the same length")
  expect_identical(class(err), c("Rcpp::exception", "C++Error", "error", "condition"))
})

test_that("a point fit returns the list (ok, ys), with NA when the fit fails", {
  fits <- list(
    good = morvek:::loess_fit_cpp(1:5, c(3, 5, 7, 9, 11), numeric(), 2, 3, 1, 4),
    empty = morvek:::loess_fit_cpp(numeric(), numeric(), numeric(), 2, 3, 1, 4),
    all_missing = morvek:::local_regression_cpp(rep(NA_real_, 5), 5L, 1L, 3L, 1L, 5L,
                                                FALSE, numeric()),
    outside = morvek:::local_regression_cpp(1:5, 5L, 1L, 3L, 7L, 9L, FALSE, numeric())
  )
  for (name in names(fits)) {
    fit <- fits[[name]]
    expect_identical(names(fit), c("ok", "ys"), info = name)
    expect_identical(names(attributes(fit)), "names", info = name)
    expect_type(fit$ok, "logical")
    expect_type(fit$ys, "double")
  }
  expect_equal(fits$good$ys, 5)
  for (name in c("empty", "all_missing", "outside")) {
    expect_false(fits[[name]]$ok)
    expect_true(is.na(fits[[name]]$ys) && !is.nan(fits[[name]]$ys), info = name)
  }
})

test_that("routines leave the random-number stream alone", {
  set.seed(42)
  before <- .Random.seed
  morvek:::stl_full_smoother_cpp(rnorm(0), 3L, 1L, 1L, FALSE, numeric())
  expect_identical(.Random.seed, before)
})

test_that("fits leave R's random-number state as they found it", {
  skip_if_not_installed("callr")
  # A fresh process has no .Random.seed; drawing nothing must not create one.
  created <- callr::r(function() {
    library(morvek)
    stl_frac(nottem, 7)
    mstl_frac(as.numeric(nottem), c(6, 12), s.window = 7)
    exists(".Random.seed", envir = globalenv())
  })
  expect_false(created)
  set.seed(7)
  before <- .Random.seed
  stl_frac(nottem, "periodic", robust = TRUE)
  expect_identical(.Random.seed, before)
})

test_that("the R callers name the argument that a routine refuses", {
  y <- c(3, 1, 4, 1, 5, 9, 2, 6)
  cases <- data.frame(
    argument = c("y", "rw", "window", "span", "degree", "period", "frac_first",
                 "target", "x"),
    refusal = c("Not compatible with requested type: [type=character; target=double].",
                "Not compatible with requested type: [type=NULL; target=double].",
                "Expecting a single value: [extent=2].",
                "Not compatible with requested type: [type=character; target=integer].",
                "Expecting a single value: [extent=0].",
                "Not compatible with requested type: [type=list; target=double].",
                "Not compatible with requested type: [type=closure; target=logical].",
                "Expecting a single value: [extent=3].",
                "Not compatible with requested type: [type=environment; target=double].")
  )
  calls <- list(
    quote(simple_moving_average_cpp(letters, 2L)),
    quote(stl_full_smoother_cpp(y, 3L, 1L, 1L, FALSE, NULL)),
    quote(simple_moving_average_cpp(y, c(2L, 3L))),
    # Scalars are converted after every vector, so y's coercion comes first and
    # succeeds; then span, the first scalar, is refused.
    quote(stl_full_smoother_cpp(1:8, "3", NULL, 1L, FALSE, numeric())),
    quote(local_regression_cpp(y, 3L, NULL, 4L, 3L, 5L, FALSE, numeric())),
    quote(cycle_subseries_cpp(y, list(7.5), 1L, FALSE, numeric())),
    quote(fractional_moving_average_cpp(y, 2.5, function() TRUE)),
    quote(loess_fit_cpp(1:8, y, numeric(), 1:3, 2, 1L, 7)),
    quote(loess_fit_cpp(globalenv(), y, numeric(), 4, 2, 1L, 7))
  )
  ns <- asNamespace("morvek")
  for (i in seq_along(calls)) {
    err <- tryCatch(eval(calls[[i]], list(y = y), ns), error = identity)
    expect_identical(conditionMessage(err),
                     paste0(cases$argument[i], ": ", cases$refusal[i]),
                     info = deparse(calls[[i]]))
    expect_identical(class(err), c("Rcpp::not_compatible", "C++Error", "error", "condition"))
    # The routine itself keeps its own message.
    routine <- get(paste0("_morvek_", as.character(calls[[i]][[1]])), ns)
    args <- lapply(as.list(calls[[i]])[-1], eval, list(y = y), ns)
    direct <- tryCatch(do.call(.Call, c(list(routine), args)), error = conditionMessage)
    expect_identical(direct, cases$refusal[i], info = deparse(calls[[i]]))
  }
})

test_that("errors of a routine reach R alike whichever way the R caller calls", {
  y <- c(3, 1, 4, 1, 5, 9, 2, 6)
  # A double y goes straight to the routine, an integer one through the
  # handler that names refused arguments.
  direct <- tryCatch(.Call(morvek:::`_morvek_stl_full_smoother_cpp`, y, 3L, 1L, 1L, TRUE,
                           numeric()), error = identity)
  for (series in list(y, as.integer(y))) {
    err <- tryCatch(morvek:::stl_full_smoother_cpp(series, 3L, 1L, 1L, TRUE, numeric()),
                    error = identity)
    expect_identical(conditionMessage(err), conditionMessage(direct))
    expect_identical(class(err), class(direct))
    expect_identical(conditionCall(err), conditionCall(direct))
  }
})
