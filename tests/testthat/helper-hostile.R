# Generators and checkers for the hostile-argument test. Every vector is a
# deterministic function of its kind and length, so a failing case can be
# rebuilt from its label alone; the random numbers only pick combinations.

# Runs `code` with a fixed seed and puts the caller's random state back, since
# withr is not available.
hostile_with_seed <- function(seed, code) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  if (had) old <- get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", old, envir = env)
          else if (exists(".Random.seed", envir = env, inherits = FALSE))
            rm(".Random.seed", envir = env))
  set.seed(seed)
  code
}

hostile_series <- function(n) {
  i <- seq_len(n)
  sin(2 * pi * i / 7.5) + 3 * i / max(n, 1) + 0.3 * cos(1.7 * i)
}

hostile_vector <- function(kind, n) {
  s <- hostile_series(n)
  mark <- function(every, value) {
    s[seq_len(n) %% every == 0] <- value
    s
  }
  switch(kind,
    series = s,
    with_na = mark(5, NA_real_),
    with_nan = mark(7, NaN),
    all_na = rep(NA_real_, n),
    inf = { s[seq_len(n) %% 4 == 1] <- Inf; s[seq_len(n) %% 4 == 3] <- -Inf; s },
    huge = s * 1e300,
    tiny = s * 1e-300,
    zeros = rep(0, n),
    negative = -abs(s) - 1,
    integer = as.integer(round(10 * s)),
    logical = s > 0.5,
    complex = complex(real = s, imaginary = 1),
    raw = as.raw(seq_len(n) %% 256L),
    stop("unknown vector kind ", kind))
}

hostile_vector_kinds <- c("series", "with_na", "with_nan", "all_na", "inf",
                          "huge", "tiny", "zeros", "negative", "integer",
                          "logical", "complex", "raw")
hostile_lengths <- c(0L, 1L, 2L, 3000L)

# A value with the text that rebuilds it.
hv <- function(label, value) list(label = label, value = value)

hostile_wrong_types <- function() {
  list(hv("\"a\"", "a"), hv("c(\"1\", \"2\")", c("1", "2")),
       hv("list(1)", list(1)), hv("NULL", NULL), hv("function(x) x", function(x) x),
       hv("data.frame(a = 1:3)", data.frame(a = 1:3)),
       hv("globalenv()", globalenv()))
}

hostile_vector_values <- function() {
  out <- list()
  for (kind in hostile_vector_kinds) for (n in hostile_lengths) {
    out[[length(out) + 1L]] <- hv(sprintf("hostile_vector(\"%s\", %d)", kind, n),
                                  hostile_vector(kind, n))
  }
  c(out, hostile_wrong_types(), list(hv("factor(c(\"a\", \"b\"))", factor(c("a", "b")))))
}

# Values for scalar arguments of every converted type; the numeric ones matter
# for all of them since R converts between the types.
hostile_scalar_values <- function(extra = list()) {
  big <- .Machine$integer.max
  c(extra, list(
    hv("0L", 0L), hv("-1L", -1L), hv("1L", 1L), hv("2L", 2L), hv("3L", 3L),
    hv("NA_integer_", NA_integer_), hv("NA", NA), hv("NA_real_", NA_real_),
    hv("NaN", NaN), hv(".Machine$integer.max", big),
    hv("-.Machine$integer.max", -big), hv("1e300", 1e300), hv("-1e300", -1e300),
    hv("1e-300", 1e-300), hv("-1e-300", -1e-300), hv("Inf", Inf), hv("-Inf", -Inf),
    hv("2.7", 2.7), hv("-0.5", -0.5), hv("TRUE", TRUE), hv("FALSE", FALSE),
    hv("3+0i", 3 + 0i), hv("as.raw(3)", as.raw(3)),
    hv("integer(0)", integer(0)), hv("numeric(0)", numeric(0)),
    hv("c(3L, 5L)", c(3L, 5L)), hv("c(7.5, 12)", c(7.5, 12))),
    hostile_wrong_types())
}

# What the routines receive after R's conversions: ints truncate, NA and
# out-of-range values become the smallest int; kept as doubles to avoid
# overflow in the expected sizes.
hostile_as_int <- function(v) {
  if (is.complex(v)) v <- Re(v)
  v <- suppressWarnings(as.integer(v))
  if (is.na(v)) -2147483648 else as.double(v)
}

hostile_as_double <- function(v) {
  if (is.complex(v)) Re(v) else as.double(v)
}

hostile_n <- function(y) length(y)

shape_point_fit <- function(res, args) {
  is.list(res) && identical(names(res), c("ok", "ys")) &&
    is.logical(res$ok) && length(res$ok) == 1L && !is.na(res$ok) &&
    is.double(res$ys) && length(res$ys) == 1L &&
    (res$ok || (is.na(res$ys) && !is.nan(res$ys)))
}

shape_double_of <- function(len) {
  function(res, args) is.double(res) && is.null(attributes(res)) &&
    length(res) == len(args)
}

shape_cycle_table <- function(res, args) {
  n <- hostile_n(args$y)
  ti <- attr(res, "target_index")
  is.data.frame(res) &&
    identical(names(res), c("index", "position", "y", "rw")) &&
    is.integer(res$index) && is.double(res$position) &&
    is.double(res$y) && is.double(res$rw) &&
    is.integer(ti) && length(ti) == 1L && !is.na(ti) &&
    identical(res$index, seq_len(nrow(res))) &&
    all(res$position >= 1 & res$position <= n) &&
    # Below 2e-8 a period puts several offsets within the snapping distance of
    # one observation, which they all sample.
    !is.unsorted(res$position, strictly = hostile_as_double(args$period) >= 2e-8)
}

fractional_window_points <- function(p) {
  q <- round(p)
  if (abs(p - q) < 1e-8) p <- q
  ceiling(p)
}

shape_stl <- function(res, args) {
  n <- NROW(args$x)
  ts <- res$time.series
  inherits(res, "stl") && is.matrix(ts) && nrow(ts) == n &&
    identical(colnames(ts), c("seasonal", "trend", "remainder")) &&
    is.double(res$weights) && length(res$weights) == n
}

# The seven routines: argument kinds in order, a working baseline and the
# documented result shape.
hostile_routines <- function() {
  y0 <- hostile_series(40)
  list(
    loess_fit_cpp = list(
      kinds = c(x = "vector", y = "vector", rw = "vector", target = "double",
                bandwidth = "double", degree = "int", range = "double"),
      base = list(x = as.double(1:40), y = y0, rw = numeric(0), target = 20,
                  bandwidth = 6, degree = 1L, range = 39),
      shape = shape_point_fit),
    cycle_subseries_cpp = list(
      kinds = c(y = "vector", period = "double", start = "int", use_rw = "bool",
                rw = "vector"),
      base = list(y = y0, period = 7.5, start = 3L, use_rw = TRUE, rw = rep(1, 40)),
      shape = shape_cycle_table),
    local_regression_cpp = list(
      kinds = c(y = "vector", span = "int", degree = "int", target = "int",
                left = "int", right = "int", use_rw = "bool", rw = "vector"),
      base = list(y = y0, span = 7L, degree = 1L, target = 10L, left = 7L,
                  right = 13L, use_rw = TRUE, rw = rep(1, 40)),
      shape = shape_point_fit),
    simple_moving_average_cpp = list(
      kinds = c(y = "vector", window = "int"),
      base = list(y = y0, window = 3L),
      shape = shape_double_of(function(a) {
        hostile_n(a$y) - hostile_as_int(a$window) + 1
      })),
    stl_full_smoother_cpp = list(
      kinds = c(y = "vector", span = "int", degree = "int", jump = "int",
                use_rw = "bool", rw = "vector"),
      base = list(y = y0, span = 7L, degree = 1L, jump = 2L, use_rw = TRUE,
                  rw = rep(1, 40)),
      shape = shape_double_of(function(a) hostile_n(a$y))),
    stl_subseries_smoother_frac_cpp = list(
      kinds = c(y = "vector", period = "double", span = "int", degree = "int",
                jump = "int", use_rw = "bool", rw = "vector", n_ext = "int",
                leave_one_out = "bool"),
      base = list(y = y0, period = 7.5, span = 5L, degree = 1L, jump = 1L,
                  use_rw = TRUE, rw = rep(1, 40), n_ext = 8L, leave_one_out = FALSE),
      shape = shape_double_of(function(a) {
        hostile_n(a$y) + 2 * hostile_as_int(a$n_ext)
      })),
    fractional_moving_average_cpp = list(
      kinds = c(y = "vector", p = "double", frac_first = "bool"),
      base = list(y = y0, p = 7.5, frac_first = TRUE),
      shape = shape_double_of(function(a) {
        hostile_n(a$y) - fractional_window_points(hostile_as_double(a$p)) + 1
      }))
  )
}

# Messages that say nothing about the argument at fault.
hostile_opaque <- "unknown reason|bad_alloc|std::|vector::|basic_string|_M_|length_error|out_of_range|invalid_argument"

# One call: its result or error, warnings, elapsed time and whether it left
# every double input untouched. No gc before timing: it would cost more than
# the thousands of calls themselves.
hostile_call <- function(fn, args) {
  # A deep copy, since `<-` would share the very memory under test.
  before <- lapply(args, function(a) {
    if (is.double(a)) unserialize(serialize(a, NULL)) else NULL
  })
  warnings <- character()
  elapsed <- system.time(
    res <- tryCatch(
      withCallingHandlers(do.call(fn, args),
                          warning = function(w) {
                            warnings <<- c(warnings, conditionMessage(w))
                            invokeRestart("muffleWarning")
                          }),
      error = function(e) e),
    gcFirst = FALSE
  )[["elapsed"]]
  touched <- names(args)[vapply(seq_along(args), function(i) {
    is.double(args[[i]]) && !identical(args[[i]], before[[i]])
  }, logical(1))]
  list(res = res, warnings = warnings, elapsed = elapsed, touched = touched)
}

# Problems of one call, or character(0) when it behaved.
hostile_problems <- function(out, args, shape) {
  p <- character()
  if (inherits(out$res, "error")) {
    msg <- conditionMessage(out$res)
    if (!nzchar(trimws(msg)) || grepl(hostile_opaque, msg)) {
      p <- c(p, sprintf("unclear error message: \"%s\"", msg))
    }
  } else if (!isTRUE(shape(out$res, args))) {
    p <- c(p, sprintf("wrong result shape: %s",
                      paste(utils::capture.output(utils::str(out$res, max.level = 1,
                                                             vec.len = 2)),
                            collapse = " ")))
  }
  if (length(out$touched)) {
    p <- c(p, sprintf("modified its input %s", paste(out$touched, collapse = ", ")))
  }
  if (out$elapsed > 5) p <- c(p, sprintf("took %.1f s (hang?)", out$elapsed))
  p
}

hostile_describe <- function(fn_name, labels) {
  sprintf("%s(%s)", fn_name,
          paste(names(labels), unlist(labels), sep = " = ", collapse = ", "))
}

# Argument sets for one routine: every hostile value in every argument alone,
# then all vector arguments of one kind and length together (so that lengths
# agree and the values reach the numerics), then random mixtures.
hostile_cases <- function(routine, n_random) {
  base_labels <- as.list(sprintf("<base %s>", names(routine$kinds)))
  names(base_labels) <- names(routine$kinds)
  base <- lapply(routine$base, function(v) hv(NA_character_, v))
  for (a in names(base)) base[[a]]$label <- base_labels[[a]]
  pool <- lapply(routine$kinds, function(k) {
    if (k == "vector") hostile_vector_values() else hostile_scalar_values()
  })
  cases <- list()
  for (a in names(routine$kinds)) for (v in pool[[a]]) {
    case <- base
    case[[a]] <- v
    cases[[length(cases) + 1L]] <- case
  }
  vec_args <- names(routine$kinds)[routine$kinds == "vector"]
  for (kind in hostile_vector_kinds) for (n in hostile_lengths) {
    case <- base
    for (a in vec_args) {
      # rw stays a usable weight vector in half of them.
      k <- if (a == "rw" && kind %in% c("integer", "logical", "raw")) "series" else kind
      case[[a]] <- hv(sprintf("hostile_vector(\"%s\", %d)", k, n), hostile_vector(k, n))
    }
    cases[[length(cases) + 1L]] <- case
  }
  for (r in seq_len(n_random)) {
    n <- sample(hostile_lengths, 1L)
    case <- base
    for (a in names(routine$kinds)) {
      if (runif(1) < 0.4) next
      if (routine$kinds[[a]] == "vector") {
        len <- if (runif(1) < 0.8) n else sample(hostile_lengths, 1L)
        kind <- sample(hostile_vector_kinds, 1L)
        case[[a]] <- hv(sprintf("hostile_vector(\"%s\", %d)", kind, len),
                        hostile_vector(kind, len))
      } else {
        case[[a]] <- pool[[a]][[sample.int(length(pool[[a]]), 1L)]]
      }
    }
    cases[[length(cases) + 1L]] <- case
  }
  cases
}

# Runs all cases of one function; returns the problems and the slow calls.
hostile_sweep <- function(fn_name, fn, cases, shape) {
  problems <- character()
  slow <- character()
  for (case in cases) {
    args <- lapply(case, `[[`, "value")
    labels <- lapply(case, `[[`, "label")
    out <- hostile_call(fn, args)
    call_text <- hostile_describe(fn_name, labels)
    p <- hostile_problems(out, args, shape)
    if (length(p)) problems <- c(problems, paste0(call_text, ": ", p))
    if (out$elapsed > 1) slow <- c(slow, sprintf("%s: %.2f s", call_text, out$elapsed))
  }
  list(problems = problems, slow = slow, calls = length(cases))
}

# Every combination of the extreme ints in the routines' index arguments, where
# sums such as target - left or n + 2 * n_ext overflow if computed in int.
hostile_extreme_grids <- function() {
  ext <- list(NA_integer_, -.Machine$integer.max, 1L, .Machine$integer.max)
  y <- hostile_series(40)
  grid <- function(fixed, varying) {
    g <- expand.grid(lapply(varying, I), KEEP.OUT.ATTRS = FALSE)
    lapply(seq_len(nrow(g)), function(i) c(fixed, lapply(g[i, , drop = FALSE], `[[`, 1)))
  }
  list(
    local_regression_cpp = grid(
      list(y = y, degree = 1L, use_rw = TRUE, rw = rep(1, 40)),
      list(span = ext, target = ext, left = ext, right = ext)),
    stl_full_smoother_cpp = grid(
      list(y = y, use_rw = FALSE, rw = numeric(0)),
      list(span = ext, degree = list(0L, 1L), jump = ext)),
    cycle_subseries_cpp = grid(
      list(y = y, use_rw = FALSE, rw = numeric(0)),
      list(period = list(0.3, 7.5, 1e300, Inf), start = ext)),
    stl_subseries_smoother_frac_cpp = grid(
      list(y = y, degree = 1L, use_rw = FALSE, rw = numeric(0)),
      list(period = list(0.3, 7.5, Inf), span = ext, jump = ext, n_ext = ext,
           leave_one_out = list(TRUE))),
    simple_moving_average_cpp = grid(list(y = y), list(window = ext)))
}
