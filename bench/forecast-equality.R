# Whole-period forecasts of morvek against the forecast package: the largest
# relative difference of means and interval bounds, per method, over several
# series, for forecast() on stl_frac() against stats::stl(), on mstl_frac()
# against forecast::mstl(), and stlf_frac() against forecast::stlf().
#   Rscript bench/forecast-equality.R          all series
#   Rscript bench/forecast-equality.R quick    two series per comparison
# Run from the package root with morvek and forecast installed.

suppressPackageStartupMessages({
  library(morvek)
  library(forecast)
})

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)

relative <- function(ours, ref) {
  parts <- c("mean", "lower", "upper")
  max(vapply(parts, function(p) {
    a <- as.numeric(ours[[p]])
    b <- as.numeric(ref[[p]])
    max(abs(a - b) / pmax(abs(b), 1e-300))
  }, numeric(1)))
}

theta <- function(x, h, level, ...) thetaf(x, h = h, level = level)
methods <- list(ets = list(method = "ets"), arima = list(method = "arima"),
                naive = list(method = "naive"), rwdrift = list(method = "rwdrift"),
                forecastfunction = list(forecastfunction = theta))

two_cycles <- function(n, periods, seed) {
  set.seed(seed)
  tt <- seq_len(n)
  msts(10 + 0.002 * tt + sin(2 * pi * tt / periods[1]) +
         1.5 * cos(2 * pi * tt / periods[2] + 1) + rnorm(n, sd = 0.2),
       seasonal.periods = periods)
}

single <- list(USAccDeaths = USAccDeaths, ldeaths = ldeaths, nottem = nottem,
               `log UKgas` = log(UKgas), co2 = co2)
multiple <- list(`daily 7, 30` = two_cycles(630, c(7, 30), 2),
                 `hourly 24, 168` = two_cycles(504, c(24, 168), 3),
                 `msts ldeaths 12` = msts(ldeaths, seasonal.periods = 12))
if (quick) {
  single <- single[1:2]
  multiple <- multiple[1:2]
}

comparisons <- list(
  list(name = "forecast(stl_frac) vs forecast(stl), s.window 7", series = single,
       ours = function(x, a) do.call(forecast, c(list(stl_frac(x, s.window = 7)), a)),
       ref = function(x, a) do.call(forecast, c(list(stl(x, s.window = 7)), a))),
  list(name = "forecast(stl_frac) vs forecast(stl), periodic", series = single,
       ours = function(x, a) do.call(forecast, c(list(stl_frac(x, s.window = "periodic")), a)),
       ref = function(x, a) do.call(forecast, c(list(stl(x, s.window = "periodic")), a))),
  list(name = "forecast(mstl_frac) vs forecast(mstl)", series = multiple,
       ours = function(x, a) do.call(forecast, c(list(mstl_frac(x)), a)),
       ref = function(x, a) do.call(forecast, c(list(mstl(x)), a))),
  list(name = "stlf_frac vs stlf", series = single,
       ours = function(x, a) do.call(stlf_frac, c(list(x), a)),
       ref = function(x, a) do.call(stlf, c(list(x), a))),
  list(name = "stlf_frac vs stlf, lambda 0.5", series = single,
       ours = function(x, a) do.call(stlf_frac, c(list(x, lambda = 0.5), a)),
       ref = function(x, a) do.call(stlf, c(list(x, lambda = 0.5), a)))
)

cat(sprintf("R %s; morvek %s, forecast %s.\n\n", getRversion(),
            packageVersion("morvek"), packageVersion("forecast")))
cat("Largest relative difference of means and interval bounds over the series.\n\n")
cat("| comparison | series |", paste(names(methods), collapse = " | "), "|\n")
cat("|---|--:|", paste(rep("--:", length(methods)), collapse = "|"), "|\n", sep = "")
for (cmp in comparisons) {
  worst <- vapply(methods, function(args) {
    max(vapply(cmp$series, function(x) relative(cmp$ours(x, args), cmp$ref(x, args)),
               numeric(1)))
  }, numeric(1))
  cat(sprintf("| %s | %d | %s |\n", cmp$name, length(cmp$series),
              paste(sprintf("%.1e", worst), collapse = " | ")))
}
