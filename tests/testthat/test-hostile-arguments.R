# Every call with any argument must return the documented shape or end in an R
# error that says what is wrong. A compiled call cannot be interrupted from R,
# so there is no time limit per call: each is timed after it returns, calls
# over 1 s are only reported (a loaded machine can make them slow), and only
# calls over 5 s, which point at a runaway loop, fail the test.

report_slow <- function(sweep) {
  if (length(sweep$slow)) {
    message("slow hostile calls:\n", paste(sweep$slow, collapse = "\n"))
  }
}

test_that("the compiled routines survive hostile arguments", {
  ns <- asNamespace("morvek")
  routines <- hostile_routines()
  for (name in names(routines)) {
    routine <- routines[[name]]
    cases <- hostile_with_seed(20240611, hostile_cases(routine, n_random = 100))
    sweep <- hostile_sweep(name, get(name, envir = ns), cases, routine$shape)
    report_slow(sweep)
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
    report_slow(sweep)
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
  report_slow(sweep)
  expect(length(sweep$problems) == 0L,
         paste0(length(sweep$problems), " of ", sweep$calls, " calls misbehaved:\n",
                paste(utils::head(sweep$problems, 20), collapse = "\n")))
})
