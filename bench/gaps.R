# Long gaps: how far the trend moves when observations are missing, for
# stl_frac on the gappy series (its own handling of missing values) and for
# stats::stl on the series filled by forecast::na.interp, each against its own
# fit of the full series. Prints a markdown table.
#   Rscript bench/gaps.R [quick]     (quick changes nothing: it is fast)
# Run from the package root with morvek installed.

suppressPackageStartupMessages(library(morvek))
if (!requireNamespace("forecast", quietly = TRUE)) {
  cat("bench/gaps.R needs the forecast package\n")
  quit(save = "no")
}

melbourne_daily <- function() {
  x <- as.numeric(morvek::melbourne)
  # The two absent calendar days, filled for the full-data reference.
  stats::ts(forecast::na.interp(x), frequency = 365.25)
}

nottem <- datasets::nottem
year <- floor(stats::time(nottem) + 1e-6)
month <- stats::cycle(nottem)
daily <- melbourne_daily()
cases <- list(
  list(name = "nottem, December-February missing 1925-34", x = nottem,
       missing = year >= 1925 & year <= 1934 & month %in% c(12, 1, 2)),
  list(name = "nottem, every January missing", x = nottem,
       missing = month == 1),
  list(name = "nottem, one whole year missing (1930)", x = nottem,
       missing = year == 1930),
  list(name = "Melbourne daily, three 60-day gaps", x = daily,
       missing = seq_along(daily) %in% c(400:459, 1500:1559, 2900:2959)),
  list(name = "Melbourne daily, May-July missing 1983-87", x = daily,
       missing = local({
         d <- as.Date("1981-01-01") + seq_along(daily) - 1
         m <- as.integer(format(d, "%m"))
         y <- as.integer(format(d, "%Y"))
         m %in% 5:7 & y >= 1983 & y <= 1987
       }))
)

trend_of <- function(fit) as.numeric(fit$time.series[, "trend"])
seasonal_of <- function(fit) as.numeric(fit$time.series[, "seasonal"])

cat("Trend and seasonal moved by the gaps: mean of (gappy fit - full fit) over the gap's years for the trend, RMSE over the missing points for the seasonal. stl_frac skips the missing values; stats::stl fits the series filled by forecast::na.interp.\n\n")
cat("| case | s.window | trend bias, stl_frac | trend bias, stl + na.interp | seasonal RMSE, stl_frac | seasonal RMSE, stl + na.interp |\n")
cat("|---|--:|--:|--:|--:|--:|\n")
for (cs in cases) {
  x <- cs$x
  gappy <- x
  gappy[cs$missing] <- NA
  filled <- forecast::na.interp(gappy)
  span <- range(which(cs$missing))
  # The years (cycles) that hold the gaps.
  p <- stats::frequency(x)
  years <- seq(floor((span[1] - 1) / p) * p + 1, min(length(x), ceiling(span[2] / p) * p))
  for (sw in c(7, 11)) {
    full <- stl_frac(x, s.window = sw)
    ours <- stl_frac(gappy, s.window = sw)
    ref_full <- stats::stl(x, s.window = sw)
    ref <- stats::stl(filled, s.window = sw)
    bias <- function(a, b) mean((trend_of(a) - trend_of(b))[years])
    srmse <- function(a, b) sqrt(mean((seasonal_of(a) - seasonal_of(b))[cs$missing]^2))
    cat(sprintf("| %s | %d | %+.3f | %+.3f | %.3f | %.3f |\n", cs$name, sw,
                bias(ours, full), bias(ref, ref_full), srmse(ours, full),
                srmse(ref, ref_full)))
  }
}
cat(sprintf("\n%s; morvek %s.\n", R.version.string, utils::packageVersion("morvek")))
