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
# One placement of a gap says little: whether a season was colder or warmer
# than usual throughout it decides the sign of the bias. The same ten-year
# gap of a season, moved through the series year by year, shows how far
# each method moves the trend on average.
cat("\nA ten-year gap of three months moved from 1921-30 to 1930-39: mean over the ten placements of |trend bias| and of the seasonal RMSE, as above.\n\n")
cat("| season missing | s.window | mean abs trend bias, stl_frac | mean abs trend bias, stl + na.interp | mean seasonal RMSE, stl_frac | mean seasonal RMSE, stl + na.interp |\n")
cat("|---|--:|--:|--:|--:|--:|\n")
seasons <- list("December-February" = c(12, 1, 2), "June-August" = 6:8)
for (season in names(seasons)) {
  for (sw in c(7, 11)) {
    full <- stl_frac(nottem, s.window = sw)
    ref_full <- stats::stl(nottem, s.window = sw)
    moved <- vapply(1921:1930, function(start) {
      years <- year >= start & year <= start + 9
      missing <- years & month %in% seasons[[season]]
      gappy <- nottem
      gappy[missing] <- NA
      ours <- stl_frac(gappy, s.window = sw)
      ref <- stats::stl(forecast::na.interp(gappy), s.window = sw)
      c(abs(mean((trend_of(ours) - trend_of(full))[years])),
        abs(mean((trend_of(ref) - trend_of(ref_full))[years])),
        sqrt(mean((seasonal_of(ours) - seasonal_of(full))[missing]^2)),
        sqrt(mean((seasonal_of(ref) - seasonal_of(ref_full))[missing]^2)))
    }, numeric(4))
    cat(sprintf("| %s | %d | %.3f | %.3f | %.3f | %.3f |\n", season, sw,
                rowMeans(moved)[1], rowMeans(moved)[2], rowMeans(moved)[3],
                rowMeans(moved)[4]))
  }
}

# What the neighbours of the ten missing winters could tell: the series less
# the full-data trend, averaged over each winter month of the five years
# before the gap, the ten missing ones and the five after. A fill from the
# same month of other years can only land near the years it has; where the
# missing winters were colder than both sides, it fills them too warm and
# the trend of those years comes out too high.
cat("\nThe ten missing winters (1925-34) against the five before and the five after: mean of the series less stl_frac's full-data trend.\n\n")
cat("| month | s.window | 1920-24 | 1925-34 (missing) | 1935-39 | missing less the mean of the two sides |\n")
cat("|---|--:|--:|--:|--:|--:|\n")
for (sw in c(7, 11)) {
  detrended <- as.numeric(nottem) - trend_of(stl_frac(nottem, s.window = sw))
  for (m in c(12, 1, 2)) {
    mean_of <- function(from, to) mean(detrended[month == m & year >= from & year <= to])
    before <- mean_of(1920, 1924)
    inside <- mean_of(1925, 1934)
    after <- mean_of(1935, 1939)
    cat(sprintf("| %s | %d | %.2f | %.2f | %.2f | %+.2f |\n", month.abb[m], sw, before,
                inside, after, inside - (before + after) / 2))
  }
}

# The two rows above are one series. Over several real series, a quarter of
# the cycle missing for many cycles at several places: the gap is 10 cycles
# long where the series has 30 or more, 8 where it has 16 or more, else 5;
# five placements from the start to the end of the series, each with the
# missing quarter starting at 0, 1/4, 1/2 and 3/4 of the cycle. Both figures
# are in units of the sd of the remainder of the method's own full-data fit,
# so that series of different scales weigh alike.
cat("\nA quarter of the cycle missing for 5 to 10 cycles, at 5 placements x 4 phases, over several series: mean |trend bias| (over the gap's cycles) and mean seasonal RMSE (over the missing points) against each method's own full-data fit, in units of that fit's remainder sd.\n\n")
cat("| series | s.window | cycles missing | mean abs trend bias, stl_frac | mean abs trend bias, stl + na.interp | mean seasonal RMSE, stl_frac | mean seasonal RMSE, stl + na.interp |\n")
cat("|---|--:|--:|--:|--:|--:|--:|\n")
several <- list("nottem" = nottem, "co2" = datasets::co2,
                "log AirPassengers" = log(datasets::AirPassengers),
                "UKDriverDeaths" = datasets::UKDriverDeaths, "ldeaths" = datasets::ldeaths,
                "log UKgas" = log(datasets::UKgas), "USAccDeaths" = datasets::USAccDeaths,
                "forecast::wineind" = forecast::wineind, "log forecast::gas" = log(forecast::gas),
                "Melbourne daily" = daily)
remainder_sd <- function(fit) stats::sd(as.numeric(fit$time.series[, "remainder"]))
rows <- list()
for (name in names(several)) {
  x <- several[[name]]
  p <- stats::frequency(x)
  n <- length(x)
  cycles <- floor(n / p)
  len <- if (cycles >= 30) 10 else if (cycles >= 16) 8 else 5
  starts <- unique(round(seq(1, cycles - len, length.out = 5)))
  phase <- ((seq_len(n) - 1) %% p) / p
  cycle_of <- floor((seq_len(n) - 1) / p)
  for (sw in c(7, 11)) {
    full <- stl_frac(x, s.window = sw)
    ref_full <- stats::stl(x, s.window = sw)
    scale <- remainder_sd(full)
    ref_scale <- remainder_sd(ref_full)
    moved <- vapply(seq_len(length(starts) * 4), function(k) {
      start <- starts[(k - 1) %/% 4 + 1]
      from <- ((k - 1) %% 4) / 4
      years <- cycle_of >= start & cycle_of < start + len
      missing <- years & (phase - from) %% 1 < 0.25
      gappy <- x
      gappy[missing] <- NA
      ours <- stl_frac(gappy, s.window = sw)
      ref <- stats::stl(forecast::na.interp(gappy), s.window = sw)
      c(abs(mean((trend_of(ours) - trend_of(full))[years])) / scale,
        abs(mean((trend_of(ref) - trend_of(ref_full))[years])) / ref_scale,
        sqrt(mean((seasonal_of(ours) - seasonal_of(full))[missing]^2)) / scale,
        sqrt(mean((seasonal_of(ref) - seasonal_of(ref_full))[missing]^2)) / ref_scale)
    }, numeric(4))
    rows[[length(rows) + 1]] <- moved
    cat(sprintf("| %s | %d | %d | %.3f | %.3f | %.3f | %.3f |\n", name, sw, len,
                rowMeans(moved)[1], rowMeans(moved)[2], rowMeans(moved)[3],
                rowMeans(moved)[4]))
  }
}
for (sw in c(7, 11)) {
  all <- do.call(cbind, rows[seq(if (sw == 7) 1 else 2, length(rows), by = 2)])
  cat(sprintf("| all | %d | | %.3f | %.3f | %.3f | %.3f |\n", sw, rowMeans(all)[1],
              rowMeans(all)[2], rowMeans(all)[3], rowMeans(all)[4]))
}
cat(sprintf("\n%s; morvek %s.\n", R.version.string, utils::packageVersion("morvek")))
