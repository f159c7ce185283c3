# Thin callers of the compiled routines. The routines convert and check their
# arguments themselves, but a conversion they refuse ("Not compatible with
# requested type", "Expecting a single value") names no argument: these
# functions put the name of the argument at fault in front of the message. The
# usual call, with double vectors and numbers or flags of length 1, goes
# straight to the routine; any other goes through refused_named(), whose
# handler would cost about as much as a short routine's work.

loess_fit_cpp <- function(x, y, rw, target, bandwidth, degree, range) {
  if (is.double(x) && is.double(y) && is.double(rw) &&
      length(s <- c(target, bandwidth, degree, range)) == 4L && is.numeric(s)) {
    return(.Call(`_morvek_loess_fit_cpp`, x, y, rw, target, bandwidth, degree, range))
  }
  refused_named(`_morvek_loess_fit_cpp`,
                list(x = x, y = y, rw = rw, target = target, bandwidth = bandwidth,
                     degree = degree, range = range))
}

cycle_subseries_cpp <- function(y, period, start, use_rw, rw) {
  if (is.double(y) && is.double(rw) &&
      length(s <- c(period, start, use_rw)) == 3L && is.numeric(s)) {
    return(.Call(`_morvek_cycle_subseries_cpp`, y, period, start, use_rw, rw))
  }
  refused_named(`_morvek_cycle_subseries_cpp`,
                list(y = y, period = period, start = start, use_rw = use_rw, rw = rw))
}

local_regression_cpp <- function(y, span, degree, target, left, right, use_rw, rw) {
  if (is.double(y) && is.double(rw) &&
      length(s <- c(span, degree, target, left, right, use_rw)) == 6L && is.numeric(s)) {
    return(.Call(`_morvek_local_regression_cpp`, y, span, degree, target, left, right,
                 use_rw, rw))
  }
  refused_named(`_morvek_local_regression_cpp`,
                list(y = y, span = span, degree = degree, target = target, left = left,
                     right = right, use_rw = use_rw, rw = rw))
}

simple_moving_average_cpp <- function(y, window) {
  if (is.double(y) && length(s <- c(window)) == 1L && is.numeric(s)) {
    return(.Call(`_morvek_simple_moving_average_cpp`, y, window))
  }
  refused_named(`_morvek_simple_moving_average_cpp`, list(y = y, window = window))
}

stl_full_smoother_cpp <- function(y, span, degree, jump, use_rw, rw) {
  if (is.double(y) && is.double(rw) &&
      length(s <- c(span, degree, jump, use_rw)) == 4L && is.numeric(s)) {
    return(.Call(`_morvek_stl_full_smoother_cpp`, y, span, degree, jump, use_rw, rw))
  }
  refused_named(`_morvek_stl_full_smoother_cpp`,
                list(y = y, span = span, degree = degree, jump = jump, use_rw = use_rw,
                     rw = rw))
}

stl_subseries_smoother_frac_cpp <- function(y, period, span, degree, jump, use_rw, rw,
                                            n_ext, leave_one_out) {
  if (is.double(y) && is.double(rw) &&
      length(s <- c(period, span, degree, jump, use_rw, n_ext, leave_one_out)) == 7L &&
      is.numeric(s)) {
    return(.Call(`_morvek_stl_subseries_smoother_frac_cpp`, y, period, span, degree, jump,
                 use_rw, rw, n_ext, leave_one_out))
  }
  refused_named(`_morvek_stl_subseries_smoother_frac_cpp`,
                list(y = y, period = period, span = span, degree = degree, jump = jump,
                     use_rw = use_rw, rw = rw, n_ext = n_ext,
                     leave_one_out = leave_one_out))
}

fractional_moving_average_cpp <- function(y, p, frac_first) {
  if (is.double(y) && length(s <- c(p, frac_first)) == 2L && is.numeric(s)) {
    return(.Call(`_morvek_fractional_moving_average_cpp`, y, p, frac_first))
  }
  refused_named(`_morvek_fractional_moving_average_cpp`,
                list(y = y, p = p, frac_first = frac_first))
}

# The types the routines convert to double, integer or logical; any other is
# refused.
routine_types <- c("double", "integer", "logical", "complex", "raw")

# Calls a routine with `args`, named as its parameters. The routine converts
# its vector arguments in order, then its scalars in order; the first it
# refuses is the first here whose own refusal begins the routine's message,
# and that message gets its name. The call names the arguments rather than
# holding their values, so that an R error within it (R cannot allocate, say)
# shows a short call.
refused_named <- function(routine, args) {
  call <- as.call(c(list(quote(.Call), routine), lapply(names(args), as.name)))
  withCallingHandlers(
    eval(call, args),
    `Rcpp::not_compatible` = function(e) {
      name <- refused_argument(args, conditionMessage(e))
      if (is.na(name)) return()
      e$message <- paste0(name, ": ", conditionMessage(e))
      stop(e)
    })
}

# The routines' vector parameters are x, y and rw; the others are scalars.
refused_argument <- function(args, message) {
  is_vector <- names(args) %in% c("x", "y", "rw")
  for (i in c(which(is_vector), which(!is_vector))) {
    v <- args[[i]]
    extent <- length(unclass(v))
    refusal <- if (!is_vector[i] && extent != 1L) {
      sprintf("Expecting a single value: [extent=%d].", extent)
    } else if (!typeof(v) %in% routine_types) {
      sprintf("Not compatible with requested type: [type=%s;", typeof(v))
    }
    if (!is.null(refusal)) {
      return(if (startsWith(message, refusal)) names(args)[i] else NA_character_)
    }
  }
  NA_character_
}
