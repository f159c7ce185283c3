# decompose_many() under future plans: the same results wherever the series
# are fitted, a dead worker costs only its chunk, and an interrupt or a time
# limit ends the call and leaves the plan's workers free for the next one.

test_that("results are identical under multisession workers and any chunking", {
  skip_on_cran()
  skip_if_not_installed("future")
  s <- batch_fixture(c(60, 41, 90, 75, 52, 66, 48), 7.5, seed = 120)
  x <- c(s[1:3], list(1:5), s[4:7])
  names(x) <- paste0("s", seq_along(x))
  run <- function(...) {
    suppressWarnings(decompose_many(x, periods = 7.5, s.window = 7,
                                    robust = TRUE, keep_fits = TRUE, ...))
  }
  several <- function(...) {
    suppressWarnings(suppressMessages(
      decompose_many(x, periods = c(7.5, 15), s.window = 11, keep_fits = TRUE, ...)))
  }
  # Dated rows with gaps, in no particular order.
  long <- data.frame(shop = factor(rep(names(x)[-4], lengths(x[-4]))),
                     day = as.Date("2023-03-01") + sequence(lengths(x[-4])),
                     sales = unlist(x[-4]))
  long <- long[!is.na(long$sales), ][c(seq(2, 400, 2), seq(1, 400, 2)), ]
  long <- long[!is.na(long$sales), ]
  dated <- function(...) {
    decompose_many(long, periods = 7.5, s.window = "periodic",
                   key = "shop", index = "day", value = "sales", ...)
  }
  # Gaps filled before fitting by a function the workers receive.
  fill <- function(v) replace(v, is.na(v), 0)
  environment(fill) <- baseenv()
  filled <- function(...) decompose_many(x[-4], periods = 7.5, s.window = 7, na.action = fill, ...)
  # Time series of their own time bases.
  monthly <- lapply(seq_along(s), function(i) stats::ts(s[[i]], start = c(2000, i), frequency = 12))
  yearly <- function(...) decompose_many(monthly, s.window = 7, ...)
  # Windows chosen per series, which come back from the workers too.
  chosen <- function(...) suppressWarnings(decompose_many(x, periods = 7.5, s.window = "cv", ...))
  calls <- list(run = run, several = several, dated = dated, filled = filled, yearly = yearly,
                chosen = chosen)
  reference <- with_plan(future::sequential, lapply(calls, function(f) f()))
  expect_identical(attr(reference$run, "failures")$series, "s4")
  expect_false(anyNA(reference$filled$remainder))
  expect_identical(attr(reference$chosen, "s.window")$series, names(x)[-4])
  expect_identical(reference$run$trend,
                   one_at_a_time(x[-4], 7.5, s.window = 7, robust = TRUE)$trend)

  with_plan(future::multisession, workers = 2, {
    # The workers must run the build installed for this session.
    where <- future::value(future::future(find.package("morvek")))
    expect_identical(normalizePath(where), normalizePath(find.package("morvek")))
    expect_false(future::value(future::future(Sys.getpid())) == Sys.getpid())
    for (size in list(NULL, 1, 3)) {
      for (name in names(calls)) {
        expect_identical(calls[[name]](chunk_size = size), reference[[name]],
                         label = paste(name, "on two workers, chunk_size", format(size)))
      }
    }
  })
  skip_on_os("windows")
  with_plan(future::multicore, workers = 2, {
    expect_identical(run(chunk_size = 2), reference$run, label = "forked workers")
  })
})

test_that("chunks are runs of series in order, of similar size or of chunk_size series", {
  chunks <- morvek:::batch_chunks
  cases <- list(
    list(sizes = rep(120L, 10), size = NULL, parts = 4, runs = 4, why = "equal series"),
    list(sizes = c(rep(100L, 9), 900L), size = NULL, parts = 2, runs = 2, why = "one long series"),
    list(sizes = rep(50L, 3), size = NULL, parts = 8, runs = 3, why = "more parts than series"),
    list(sizes = rep(50L, 7), size = 3, parts = 4, runs = 3, why = "chunk_size"),
    list(sizes = integer(0), size = NULL, parts = 4, runs = 0, why = "no series")
  )
  for (case in cases) {
    runs <- chunks(case$sizes, case$size, case$parts)
    expect_identical(as.integer(unlist(runs)), seq_along(case$sizes), label = case$why)
    expect_length(runs, case$runs)
    if (is.null(case$size) && length(runs) > 1L) {
      cost <- vapply(runs, function(ix) sum(case$sizes[ix] + 100), 0)
      expect_lte(max(cost) - min(cost), max(case$sizes) + 100, label = case$why)
    }
  }
  expect_identical(lengths(chunks(rep(50L, 7), 3, 4)), c(3L, 3L, 1L))
})

# A na.action that, on a worker, runs `act` when it meets the series whose
# first value is `mark`; elsewhere it keeps the series as it is.
on_marked_series <- function(mark, act) {
  f <- function(x) {
    if (identical(x[[1L]], mark) && Sys.getpid() != main) act(main)
    x
  }
  environment(f) <- list2env(list(mark = mark, act = act, main = Sys.getpid()),
                             parent = baseenv())
  f
}

test_that("a worker that dies costs only its own chunk", {
  skip_on_cran()
  skip_if_not_installed("future")
  s <- batch_fixture(rep(48, 12), 6, seed = 190)
  x <- stats::setNames(s, paste0("k", seq_along(s)))
  x$k6[1] <- 4242
  die <- on_marked_series(4242, function(main) tools::pskill(Sys.getpid()))
  reference <- decompose_many(x[-(5:6)], periods = 6, s.window = 7, na.action = die)
  with_plan(future::multisession, workers = 2, {
    res <- collect_warnings(decompose_many(x, periods = 6, s.window = 7, na.action = die,
                                           chunk_size = 2))
    failures <- attr(res$value, "failures")
    expect_identical(failures$series, c("k5", "k6"))
    expect_match(failures$message, "decompose_many-3")
    expect_length(res$warnings, 1L)
    expect_match(res$warnings, "^2 of 12 series could not be decomposed")
    expect_identical(unclass(res$value)[names(reference)], unclass(reference)[names(reference)])
    # The plan's other worker still serves the next call.
    again <- decompose_many(x[-6], periods = 6, s.window = 7, chunk_size = 2)
    expect_identical(again$trend, decompose_many(x[-6], periods = 6, s.window = 7,
                                                 chunk_size = 2)$trend)
    expect_identical(nrow(attr(again, "failures")), 0L)
  })
})

test_that("chunks that no worker can take are fitted in the session, with a warning", {
  skip_on_cran()
  skip_if_not_installed("future")
  skip_if_not_installed("parallelly")
  x <- batch_fixture(rep(40, 8), 5, seed = 200)
  reference <- decompose_many(x, periods = 5, s.window = 7)
  cluster <- parallelly::makeClusterPSOCK(2L, rscript_libs = .libPaths(), verbose = FALSE)
  on.exit(try(parallel::stopCluster(cluster), silent = TRUE), add = TRUE)
  # The second worker is gone before the call.
  gone <- parallel::clusterCall(cluster, Sys.getpid)[[2L]]
  tools::pskill(gone)
  for (i in 1:50) if (!tools::pskill(gone, 0L)) break else Sys.sleep(0.1)
  with_plan(future::cluster, workers = cluster, {
    res <- collect_warnings(decompose_many(x, periods = 5, s.window = 7, chunk_size = 2))
  })
  expect_match(res$warnings, "could not take [1-9] of 4 chunks", all = FALSE)
  expect_identical(res$value, reference)
})

test_that("an interrupt or a time limit ends a call on workers, and the next call works", {
  skip_on_cran()
  skip_if_not_installed("future")
  s <- batch_fixture(rep(60, 40), 6, seed = 210)
  s[[3]][1] <- 999
  # The third series interrupts this session from its worker, and then
  # holds its worker; every other fit takes a moment.
  interrupt <- on_marked_series(999, function(main) {
    tools::pskill(main, tools::SIGINT)
    Sys.sleep(2)
  })
  slow <- function(x) {
    Sys.sleep(0.1)
    x
  }
  environment(slow) <- baseenv()
  limited <- function(seconds, code) {
    setTimeLimit(elapsed = seconds, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf))
    code
  }
  cases <- list(
    list(why = "interrupt", call = function() {
      tryCatch(decompose_many(s, periods = 6, s.window = 7, na.action = interrupt,
                              chunk_size = 4),
               interrupt = function(e) "interrupted")
    }, ended = "interrupted"),
    list(why = "time limit", call = function() {
      tryCatch(limited(1, decompose_many(s, periods = 6, s.window = 7, na.action = slow,
                                         chunk_size = 2)),
               error = conditionMessage)
    }, ended = "reached elapsed time limit")
  )
  reference <- decompose_many(s, periods = 6, s.window = 7)
  with_plan(future::multisession, workers = 2, {
    for (case in cases) {
      expect_identical(case$call(), case$ended, label = case$why)
      # A worker whose messages the interrupt cut half way is left aside,
      # with a warning, and chunks that find every worker still busy with the
      # ended call's are fitted here; the results are those of every other call.
      after <- collect_warnings(decompose_many(s, periods = 6, s.window = 7, chunk_size = 4))
      expect_identical(after$value, reference, label = paste("the call after the", case$why))
      expect_match(c(after$warnings, "left aside"), "left aside|fitted in this session instead",
                   all = TRUE)
    }
  })
})

test_that("a time limit reached while an earlier call's chunks are collected ends the call", {
  skip_if_not_installed("future")
  # A chunk left running by an interrupted call, whose worker the limit
  # reaches while this call waits for it: R lifts a limit once it has fired,
  # so a handler that took it for a lost worker would let the call run on.
  stuck <- structure(list(), class = "morvek_test_stuck")
  registerS3method("resolved", "morvek_test_stuck", envir = asNamespace("future"),
                   function(x, ...) stop(morvek:::time_limit_messages()[[1L]]))
  leftovers <- morvek:::leftovers
  on.exit({
    leftovers$futures <- NULL
    leftovers$files <- NULL
    leftovers$check <- NULL
  })
  s <- batch_fixture(rep(30, 3), 6, seed = 211)
  with_plan(future::multisession, workers = 2, {
    morvek:::leave_running(list(stuck), tempfile())
    ended <- tryCatch(decompose_many(s, periods = 6, s.window = 7), error = conditionMessage)
  })
  expect_identical(ended, morvek:::time_limit_messages()[[1L]])
})

test_that("series sent to workers in one vector come back as they were", {
  monthly <- lapply(1:3, function(i) stats::ts(i + (1:(10 + i)) / 7, start = c(2001, i),
                                               frequency = 12))
  cases <- list(
    list(series = list(c(1.5, NA, 3), numeric(0), c(-Inf, 2)), packed = TRUE, why = "plain"),
    list(series = monthly, packed = TRUE, why = "time series of their own bases"),
    list(series = list(stats::ts(c(1.5, 2, 4), frequency = 7.5, start = 3)), packed = TRUE,
         why = "fractional frequency"),
    list(series = list(1:3, c(1.5, 2)), packed = FALSE, why = "integers"),
    list(series = list(monthly[[1]], c(1.5, 2)), packed = FALSE, why = "plain and ts"),
    list(series = list(c(a = 1.5, b = 2)), packed = FALSE, why = "names"),
    list(series = list(structure(c(1.5, 2, 3), tsp = c(1, 3, 1), class = c("mine", "ts"))),
         packed = FALSE, why = "a subclass of ts"),
    list(series = list(), packed = FALSE, why = "none")
  )
  for (case in cases) {
    sent <- morvek:::pack_series(case$series)
    expect_identical(inherits(sent, "morvek_packed"), case$packed, label = case$why)
    expect_identical(morvek:::unpack_series(sent), case$series, label = case$why)
  }
})

test_that("a time limit that future reports as a worker's error still ends the call", {
  skip_if_not_installed("future")
  # future turns any error met while it talks to a worker into a
  # FutureError, a time limit of this session included.
  limit <- future::FutureError(paste("failed to receive results from cluster node #1.",
                                     "The reason reported was 'reached elapsed time limit'"))
  expect_error(morvek:::worker_error(limit), "^reached elapsed time limit$")
  lost <- future::FutureError("failed to receive results: error reading from connection")
  expect_identical(morvek:::worker_error(lost), lost)
})
