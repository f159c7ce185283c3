# The synthetic series that the speed scripts time (sourced by bench/bench.R
# and bench/periods.R).

# Seasonal pattern, slow trend and noise, the same for a given n and period.
make_series <- function(n, period, seed = 20240611L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed)
  t <- seq_len(n)
  5 + 2e-4 * t + 2 * sin(2 * pi * t / period) + 0.5 * cos(4 * pi * t / period) +
    rnorm(n, sd = 0.5)
}
