# Every call with any argument must return the documented shape or end in an R
# error that says what is wrong. A call is timed after it returns, and one over
# 5 s, which points at a runaway loop, fails the test (a loaded machine can
# make a call slow, never that slow).

test_that("the compiled routines survive hostile arguments", {
  ns <- asNamespace("morvek")
  routines <- hostile_routines()
  for (name in names(routines)) {
    routine <- routines[[name]]
    cases <- hostile_with_seed(20240611, hostile_cases(routine, n_random = 100))
    sweep <- hostile_sweep(name, get(name, envir = ns), cases, routine$shape)
    expect(length(sweep$problems) == 0L,
           paste0(length(sweep$problems), " of ", sweep$calls, " calls misbehaved:\n",
                  paste(utils::head(sweep$problems, 20), collapse = "\n")))
  }
})

test_that("the routines survive extreme ints in every argument at once", {
  ns <- asNamespace("morvek")
  routines <- hostile_routines()
  grids <- hostile_extreme_grids()
  for (name in names(grids)) {
    cases <- lapply(grids[[name]], function(args) {
      Map(function(a, v) hv(deparse(v), v), names(args), args)
    })
    cases <- lapply(cases, function(case) {
      if (!is.null(case$y)) case$y$label <- "hostile_series(40)"
      if (!is.null(case$rw)) case$rw$label <- deparse(case$rw$value)
      case[names(routines[[name]]$kinds)]
    })
    sweep <- hostile_sweep(name, get(name, envir = ns), cases, routines[[name]]$shape)
    expect(length(sweep$problems) == 0L,
           paste0(length(sweep$problems), " of ", sweep$calls, " calls misbehaved:\n",
                  paste(utils::head(sweep$problems, 20), collapse = "\n")))
  }
})

stl_frac_pool <- function() {
  sc <- hostile_scalar_values()
  x_values <- c(
    hostile_vector_values(),
    lapply(c(24L, 48L), function(n) {
      hv(sprintf("hostile_vector(\"series\", %d)", n), hostile_vector("series", n))
    }),
    lapply(c("with_na", "all_na", "inf", "huge", "tiny"), function(k) {
      hv(sprintf("hostile_vector(\"%s\", 48)", k), hostile_vector(k, 48))
    }),
    list(hv("ts(hostile_vector(\"series\", 48), frequency = 12)",
            ts(hostile_vector("series", 48), frequency = 12)),
         hv("ts(hostile_vector(\"series\", 60), frequency = 7.5)",
            ts(hostile_vector("series", 60), frequency = 7.5)),
         hv("ts(hostile_vector(\"series\", 48), frequency = 1)",
            ts(hostile_vector("series", 48), frequency = 1)),
         hv("matrix(hostile_vector(\"series\", 48), 24)",
            matrix(hostile_vector("series", 48), 24)),
         hv("matrix(hostile_vector(\"series\", 48), 48)",
            matrix(hostile_vector("series", 48), 48))))
  windows <- c(sc, list(hv("\"periodic\"", "periodic"), hv("\"per\"", "per"),
                        hv("\"foo\"", "foo"), hv("character(0)", character(0)),
                        hv("NA_character_", NA_character_), hv("7", 7)))
  # A huge but valid iteration count is legitimate work, not a fault.
  counts <- Filter(function(v) !identical(v$label, ".Machine$integer.max"), sc)
  list(
    x = x_values,
    period = c(sc, list(hv("12", 12), hv("7.5", 7.5), hv("2", 2), hv("1.5", 1.5),
                        hv("2 - 1e-9", 2 - 1e-9), hv("12 + 1e-9", 12 + 1e-9))),
    s.window = windows, s.degree = sc, t.window = windows, t.degree = sc,
    l.window = windows, l.degree = sc, s.jump = sc, t.jump = sc, l.jump = sc,
    robust = sc, inner = counts, outer = counts)
}

test_that("stl_frac survives hostile arguments", {
  skip_if_not(exists("stl_frac", asNamespace("morvek")))
  fn <- get("stl_frac", envir = asNamespace("morvek"))
  pool <- stl_frac_pool()
  base <- list(x = hv("hostile_vector(\"series\", 48)", hostile_vector("series", 48)),
               period = hv("12", 12), s.window = hv("7", 7))
  cases <- list()
  for (a in names(pool)) for (v in pool[[a]]) {
    case <- base
    case[[a]] <- v
    cases[[length(cases) + 1L]] <- case
  }
  hostile_with_seed(20240612, {
    for (r in seq_len(120)) {
      case <- base
      for (a in sample(names(pool), sample(2:5, 1L))) {
        case[[a]] <- pool[[a]][[sample.int(length(pool[[a]]), 1L)]]
      }
      cases[[length(cases) + 1L]] <- case
    }
  })
  sweep <- hostile_sweep("stl_frac", fn, cases, shape_stl)
  expect(length(sweep$problems) == 0L,
         paste0(length(sweep$problems), " of ", sweep$calls, " calls misbehaved:\n",
                paste(utils::head(sweep$problems, 20), collapse = "\n")))
})

test_that("the routines that take a period end at tiny periods on short series", {
  # The calls that once looped for ever first run in a child process that is
  # stopped after a minute, so that such a loop fails the test instead of
  # hanging the suite.
  skip_if_not_installed("callr")
  libs <- c(dirname(find.package("morvek")), .libPaths())
  ended <- tryCatch(callr::r(function() {
    vapply(c(1e-20, 5e-324), function(p) {
      a <- tryCatch(morvek:::stl_subseries_smoother_frac_cpp(2.5, p, 5L, 1L, 1L, FALSE,
                                                             numeric(), 0L, FALSE),
                    error = function(e) "refused")
      b <- tryCatch(morvek:::cycle_subseries_cpp(2.5, p, 1L, FALSE, numeric()),
                    error = function(e) "refused")
      identical(a, "refused") && identical(b, "refused")
    }, logical(1))
  }, libpath = libs, timeout = 60), error = function(e) conditionMessage(e))
  expect_identical(ended, c(TRUE, TRUE))
  if (!identical(ended, c(TRUE, TRUE))) return()

  ns <- asNamespace("morvek")
  routines <- hostile_routines()
  # At 1e-12 a one-point subseries holds 2 * 10^4 points, all snapped onto the
  # observation, and a two-point one too many to count in an int; so does a
  # one-point one from about 1e-16 on.
  periods <- c(1e-5, 1e-12, 1e-20, 1e-100, 1e-300, 5e-324)
  anchors <- list(cycle_subseries_cpp = list(start = c(0L, 1L, 2L)),
                  stl_subseries_smoother_frac_cpp = list(n_ext = c(0L, 1L),
                                                         leave_one_out = c(FALSE, TRUE)),
                  fractional_moving_average_cpp = list(frac_first = c(FALSE, TRUE)))
  for (name in names(anchors)) {
    routine <- routines[[name]]
    period_arg <- intersect(c("period", "p"), names(routine$kinds))
    grid <- expand.grid(c(list(n = 1:2, period = periods), anchors[[name]]),
                        KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)
    cases <- lapply(seq_len(nrow(grid)), function(i) {
      args <- routine$base
      n <- grid$n[i]
      args$y <- c(2.5, -1)[seq_len(n)]
      if (!is.null(args$rw)) args$rw <- rep(1, n)
      args[[period_arg]] <- grid$period[i]
      for (a in names(anchors[[name]])) args[[a]] <- grid[[a]][i]
      Map(function(a, v) hv(deparse(v), v), names(args), args)
    })
    sweep <- hostile_sweep(name, get(name, envir = ns), cases, routine$shape)
    expect(length(sweep$problems) == 0L,
           paste0(length(sweep$problems), " of ", sweep$calls, " calls misbehaved:\n",
                  paste(utils::head(sweep$problems, 20), collapse = "\n")))
  }
  # Where they return, a one-point series is its own subseries and its own fit.
  smoothed <- morvek:::stl_subseries_smoother_frac_cpp(2.5, 1e-12, 5L, 1L, 1L, FALSE,
                                                       numeric(), 0L, FALSE)
  expect_identical(smoothed, 2.5)
  table <- morvek:::cycle_subseries_cpp(2.5, 1e-12, 1L, FALSE, numeric())
  expect_true(all(table$position == 1) && all(table$y == 2.5))
  expect_identical(attr(table, "target_index"), (nrow(table) + 1L) %/% 2L)
  expect_error(morvek:::stl_subseries_smoother_frac_cpp(2.5, 1e-20, 5L, 1L, 1L, FALSE,
                                                        numeric(), 0L, FALSE),
               "period is too small: at 1e-20", fixed = TRUE)
})
