# Thin callers of the compiled routines. Arguments are passed through as they
# are: the routines convert and validate them, so these stay one line each.

loess_fit_cpp <- function(x, y, rw, target, bandwidth, degree, range) {
  .Call(`_morvek_loess_fit_cpp`, x, y, rw, target, bandwidth, degree, range)
}

cycle_subseries_cpp <- function(y, period, start, use_rw, rw) {
  .Call(`_morvek_cycle_subseries_cpp`, y, period, start, use_rw, rw)
}

local_regression_cpp <- function(y, span, degree, target, left, right, use_rw, rw) {
  .Call(`_morvek_local_regression_cpp`, y, span, degree, target, left, right, use_rw, rw)
}

simple_moving_average_cpp <- function(y, window) {
  .Call(`_morvek_simple_moving_average_cpp`, y, window)
}

stl_full_smoother_cpp <- function(y, span, degree, jump, use_rw, rw) {
  .Call(`_morvek_stl_full_smoother_cpp`, y, span, degree, jump, use_rw, rw)
}

stl_subseries_smoother_frac_cpp <- function(y, period, span, degree, jump, use_rw, rw,
                                            n_ext, leave_one_out) {
  .Call(`_morvek_stl_subseries_smoother_frac_cpp`, y, period, span, degree, jump,
        use_rw, rw, n_ext, leave_one_out)
}

fractional_moving_average_cpp <- function(y, p, frac_first) {
  .Call(`_morvek_fractional_moving_average_cpp`, y, p, frac_first)
}
