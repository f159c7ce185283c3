# When R cannot allocate inside a routine, R's error must still release what the
# routine made: its C++ scratch, the coerced copies of its arguments and the R
# vectors it holds. Each case runs in a child R process whose vector heap is
# capped short of what the call needs, and the call fails three times. Resident
# memory must not grow, nothing may stay on R's heap once the inputs are
# removed, the error must be R's own, and the same call on a short series must
# still give its normal result.

# Runs in the child: self-contained, as callr requires.
exhaust_memory <- function(cases) {
  rss_mb <- function() {
    status <- readLines("/proc/self/status")
    as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE))) / 1024
  }
  heap_mb <- function() gc()[2, 2]
  # R refuses a limit below the size its vector heap has grown to, and the heap
  # shrinks by a fifth at each collection once it is mostly free.
  set_limit <- function(mb) {
    for (i in 1:30) {
      if (abs(mem.maxVSize(mb) - mb) < 1) return(TRUE)
      gc()
    }
    FALSE
  }
  # The condition that ends expr, and the R caller of the routine that was
  # running when R raised the error (the innermost function named like a
  # routine: .Call itself has no frame). With `interrupt`, the user interrupts
  # at that moment, from a calling handler, which runs inside the routine.
  failure <- function(expr, env, interrupt = FALSE) {
    callers <- character()
    at_error <- function(e) {
      callers <<- vapply(sys.calls(), function(cl) {
        f <- cl[[1]]
        if (is.call(f) && identical(f[[1]], quote(`:::`))) f <- f[[3]]
        if (is.name(f)) as.character(f) else ""
      }, "")
      if (interrupt) {
        tools::pskill(Sys.getpid(), tools::SIGINT)
        Sys.sleep(10)
      }
    }
    ended <- tryCatch({
      withCallingHandlers(eval(expr, env), error = at_error)
      NULL
    }, error = identity, interrupt = identity)
    routines <- grep("_cpp$", callers, value = TRUE)
    list(message = if (is.null(ended)) NA else conditionMessage(ended),
         class = if (is.null(ended)) NA else class(ended),
         routine = if (length(routines)) routines[[length(routines)]] else NA)
  }
  inputs <- function(case, n) {
    env <- new.env()
    env$n <- n
    eval(case$make, env)
    env
  }

  results <- lapply(cases, function(case) {
    short <- inputs(case, 1000)
    normal <- eval(case$call, short)
    empty <- heap_mb()
    # What an earlier case left behind can keep the heap too large to cap.
    if (!set_limit(empty + case$budget * case$n * 8 / 2^20 + 8)) {
      mem.maxVSize(Inf)
      return(list(capped = FALSE))
    }
    long <- inputs(case, case$n)
    rss_before <- rss_mb()
    failures <- lapply(1:3, function(i) failure(case$call, long, isTRUE(case$interrupt)))
    invisible(gc())
    rss_growth <- rss_mb() - rss_before
    mem.maxVSize(Inf)
    rm(list = ls(long), envir = long)
    list(capped = TRUE, failures = failures, rss_growth = rss_growth,
         heap_left = heap_mb() - empty,
         normal_again = identical(eval(case$call, short), normal))
  })
  # R's own error for a vector that does not fit, to compare with: one as large
  # as the whole heap, capped at its present size.
  limit <- gc()[2, 4]
  stopifnot(set_limit(limit))
  list(cases = results, own = failure(quote(numeric(n)), list(n = limit * 2^20 / 8)))
}

# n points make vectors of 8n bytes; `budget` is the cap above the empty heap in
# such vectors (and 8 MB), inputs included, so that each call fails where `what`
# says, in the routine named.
exhaustion_cases <- list(
  list(what = "fractional moving average: result after its partial sums",
       routine = "fractional_moving_average_cpp", n = 5e6, budget = 1.5,
       make = quote(y <- rep_len(c(1, 4, 2, 8, 5, 7), n)),
       call = quote(morvek:::fractional_moving_average_cpp(y, 7.5, TRUE))),
  list(what = "simple moving average: result",
       routine = "simple_moving_average_cpp", n = 5e6, budget = 1.5,
       make = quote(y <- rep_len(c(1, 4, 2, 8, 5, 7), n)),
       call = quote(morvek:::simple_moving_average_cpp(y, 7L))),
  list(what = "cycle subseries: third column after two",
       routine = "cycle_subseries_cpp", n = 5e6, budget = 2.75,
       make = quote(y <- rep_len(c(1, 4, 2, 8, 5, 7), n)),
       call = quote(morvek:::cycle_subseries_cpp(y, 1, 1L, FALSE, numeric()))),
  list(what = "full smoother: expanding an ALTREP rw after coercing y",
       routine = "stl_full_smoother_cpp", n = 5e6, budget = 2,
       make = quote({y <- rep_len(c(1L, 4L, 2L, 8L), n); rw <- as.numeric(seq_len(n))}),
       call = quote(morvek:::stl_full_smoother_cpp(y, 7L, 1L, 1L, TRUE, rw))),
  list(what = "subseries smoother: result after coercing rw",
       routine = "stl_subseries_smoother_frac_cpp", n = 5e6, budget = 2.75,
       make = quote({y <- rep_len(c(1, 4, 2, 8, 5, 7), n); rw <- rep_len(1L, n)}),
       call = quote(morvek:::stl_subseries_smoother_frac_cpp(y, 7.5, 7L, 1L, 1L, TRUE, rw,
                                                             2L, FALSE))),
  list(what = "loess fit: coercing y after x",
       routine = "loess_fit_cpp", n = 5e6, budget = 2,
       make = quote(x <- y <- rep_len(c(1L, 4L, 2L, 8L), n)),
       call = quote(morvek:::loess_fit_cpp(x, y, numeric(), 5, 3, 1L, 10))),
  list(what = "local regression: coercing rw after y",
       routine = "local_regression_cpp", n = 5e6, budget = 2,
       make = quote(y <- rw <- rep_len(c(1L, 4L, 2L, 8L), n)),
       call = quote(morvek:::local_regression_cpp(y, 7L, 1L, 50L, 47L, 53L, TRUE, rw))),
  # Where stl_frac() runs out depends on its own R code (today in the second
  # seasonal smoothing); any place must leave nothing behind.
  list(what = "stl_frac() on a long series",
       routine = NULL, n = 1e6, budget = 7.5,
       make = quote(x <- ts(rep_len(c(1, 4, 2, 8, 5, 7, 3), n), frequency = 7.5)),
       call = quote(morvek::stl_frac(x, s.window = 7, period = 7.5))),
  list(what = "an interrupt while the routine fails", interrupt = TRUE,
       routine = "fractional_moving_average_cpp", n = 5e6, budget = 1.5,
       make = quote(y <- rep_len(c(1, 4, 2, 8, 5, 7), n)),
       call = quote(morvek:::fractional_moving_average_cpp(y, 7.5, TRUE)))
)

test_that("a routine that R cannot allocate for releases all it made", {
  skip_if_not(file.exists("/proc/self/status"), "no /proc to read resident memory from")
  skip_if_not_installed("callr")
  skip_on_cran()
  # A small initial heap, which R never shrinks below, lets every cap be set.
  # Under AddressSanitizer, freed memory would wait in its quarantine.
  asan <- Sys.getenv("ASAN_OPTIONS")
  env <- c(callr::rcmd_safe_env(), R_VSIZE = "16Mb", R_MAX_VSIZE = "4Gb",
           ASAN_OPTIONS = paste0(asan, if (nzchar(asan)) ":", "quarantine_size_mb=0"))
  run <- callr::r(exhaust_memory, list(exhaustion_cases), env = env, timeout = 600)
  expect_identical(run$own$class, c("simpleError", "error", "condition"))
  for (i in seq_along(exhaustion_cases)) {
    case <- exhaustion_cases[[i]]
    result <- run$cases[[i]]
    expect_true(result$capped, label = paste("heap capped for", case$what))
    if (!result$capped) next
    for (failed in result$failures) {
      if (!is.null(case$routine)) {
        expect_identical(failed$routine, case$routine, info = case$what)
      }
      if (isTRUE(case$interrupt)) {
        expect_identical(failed$class, c("interrupt", "condition"), info = case$what)
      } else {
        expect_identical(failed$message, run$own$message, info = case$what)
        expect_identical(failed$class, run$own$class, info = case$what)
      }
    }
    # Over three calls. Vectors above 32 MB are mapped and unmapped on their
    # own, so one of them is the smallest leak to see; smaller ones may stay
    # with malloc when freed.
    vector_mb <- case$n * 8 / 2^20
    bound <- if (vector_mb > 32) min(100, vector_mb) else 100
    expect_lt(result$rss_growth, bound, label = paste("RSS growth (MB),", case$what),
              expected.label = sprintf("%.0f MB", bound))
    expect_lt(result$heap_left, 2, label = paste("R heap left (MB),", case$what),
              expected.label = "2 MB")
    expect_true(result$normal_again, info = case$what)
  }
})
