# An R error raised while a routine runs (here: setTimeLimit's, raised by R's
# interrupt check) reaches the caller as that error, for try() and tryCatch()
# to catch; only the user's interrupt is an interrupt.

# A routine call of several seconds: leave-one-out fits with weights and
# missing values over windows of 4001 subseries points, at 10^5 positions. Were
# it to return within the time limit, the limit would be reached outside it
# and the tests below would say so.
long_routine_call <- function() {
  n <- 1e5
  y <- sin(2 * pi * seq_len(n) / 7.3) + cos(seq_len(n))
  y[seq(5, n, by = 97)] <- NA
  rw <- 0.5 + 0.5 * sin(seq_len(n))^2
  call <- quote(morvek:::stl_subseries_smoother_frac_cpp(y, 7.3, 4001L, 1L, 1L, TRUE, rw,
                                                         8L, TRUE))
  list(call = call, env = list2env(list(y = y, rw = rw)))
}

# The error or interrupt that ends `expr`, and whether the routine's R caller
# was on the stack when it was raised (a time limit reached after the routine
# returned would be raised elsewhere).
ending <- function(expr, env) {
  inside <- NA
  at_end <- function(c) {
    inside <<- any(vapply(sys.calls(), function(cl) {
      identical(cl[[1]], quote(morvek:::stl_subseries_smoother_frac_cpp))
    }, logical(1)))
  }
  cond <- tryCatch(withCallingHandlers(eval(expr, env), error = at_end, interrupt = at_end),
                   error = identity, interrupt = identity)
  list(cond = cond, inside = inside)
}

test_that("a time limit reached inside a routine is an error that try() catches", {
  skip_on_cran()
  long <- long_routine_call()
  on.exit(setTimeLimit(), add = TRUE)
  limited <- bquote({
    setTimeLimit(elapsed = 1, transient = TRUE)
    .(long$call)
  })
  out <- ending(limited, long$env)
  expect_true(out$inside)
  expect_s3_class(out$cond, "error")
  expect_false(inherits(out$cond, "interrupt"))
  expect_match(conditionMessage(out$cond), "reached elapsed time limit", fixed = TRUE)

  tried <- try(eval(limited, long$env), silent = TRUE)
  expect_s3_class(tried, "try-error")
  expect_match(attr(tried, "condition")$message, "reached elapsed time limit",
               fixed = TRUE)
})

test_that("R.utils::withTimeout gets its timeout from a routine", {
  skip_on_cran()
  skip_if_not_installed("R.utils")
  long <- long_routine_call()
  timeout <- bquote(R.utils::withTimeout(.(long$call), timeout = 1, onTimeout = "error"))
  out <- ending(timeout, long$env)
  expect_s3_class(out$cond, "TimeoutException")
})

test_that("an interrupt is an interrupt, and a handler's error is that error", {
  skip_on_cran()
  skip_if_not_installed("callr")
  libs <- c(dirname(find.package("morvek")), .libPaths())
  session <- callr::r_session$new(callr::r_session_options(libpath = libs))
  on.exit(session$close(), add = TRUE)
  session$run(function(call) {
    assign("long", call, globalenv())
  }, list(long_routine_call()))
  # What ends the call: an interrupt condition, or an error from a calling
  # handler of the interrupt.
  cases <- data.frame(handler = c("none", "stop"), ends = c("interrupt", "error"),
                      message = c(NA, "stopped by a handler"))
  for (i in seq_len(nrow(cases))) {
    session$call(function(handler) {
      handlers <- if (handler == "stop") {
        list(interrupt = function(c) stop("stopped by a handler"))
      } else {
        list()
      }
      tryCatch(
        do.call(withCallingHandlers, c(list(quote(eval(long$call, long$env))), handlers)),
        interrupt = function(c) list(class = "interrupt", message = NA_character_),
        error = function(e) list(class = "error", message = conditionMessage(e)))
    }, list(cases$handler[i]))
    # The call is under way when the interrupt comes.
    Sys.sleep(1)
    expect_identical(session$get_state(), "busy")
    session$interrupt()
    session$poll_process(20000)
    result <- session$read()$result
    expect_identical(result$class, cases$ends[i], info = cases$handler[i])
    expect_identical(result$message, cases$message[i], info = cases$handler[i])
  }
  expect_identical(session$run(function() 1 + 1), 2)
})
