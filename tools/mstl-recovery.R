# How well mstl_frac() at the true, fractional periods and forecast::mstl()
# at the rounded ones recover known components of daily series with a weekly
# and a longer cycle. Prints a markdown table of RMSEs (means over seeds) and
# writes one figure, man/figures/README-mstl-recovery.png.
#   Rscript tools/mstl-recovery.R          20 seeds (a few minutes on 2 cores)
#   Rscript tools/mstl-recovery.R quick    3 seeds
# Run from the package root with morvek and forecast installed.

suppressPackageStartupMessages(library(morvek))
if (!requireNamespace("forecast", quietly = TRUE)) stop("needs the forecast package")

quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
seeds <- if (quick) 1:3 else 1:20

harmonics <- function(t, period, amplitudes, phase = 0) {
  Reduce(`+`, lapply(seq_along(amplitudes), function(k) {
    amplitudes[k] * sin(2 * pi * k * t / period + k * phase)
  }))
}

# Ten years of daily data: a slow trend, a weekly cycle, a cycle of `long`
# days (365.25 for a year, 30.4375 for a month) and noise, with the gaps the
# case asks for.
synthetic <- function(seed, long, gaps, years = 10) {
  set.seed(seed)
  n <- round(years * 365.25)
  t <- seq_len(n)
  parts <- list(
    trend = 15 + 2 * sin(2 * pi * t / (n * 1.7) + runif(1, 0, pi)) + t / n,
    weekly = harmonics(t, 7, c(1, 0.5), runif(1, 0, 2 * pi)),
    long = harmonics(t, long, c(4, 1, 0.5), runif(1, 0, 2 * pi))
  )
  y <- parts$trend + parts$weekly + parts$long + rnorm(n, sd = 1)
  y[gap_positions(n, gaps)] <- NA
  list(y = y, parts = parts)
}

# "scattered": 5% of the days at random; "blocks": three stretches of 60 days.
gap_positions <- function(n, gaps) {
  switch(gaps,
         none = integer(0),
         scattered = sample(n, round(0.05 * n)),
         blocks = unlist(lapply(sample(seq(200, n - 260, by = 365), 3),
                                function(s) s + 0:59)))
}

# The Melbourne temperatures rebuilt from known parts: a smooth trend and a
# three-harmonic annual cycle at 365.25 days, both fitted to the data by
# least squares, plus a weekly cycle that is added, plus the real day-to-day
# weather (the residuals of that fit, with the two missing days).
melbourne_case <- function(seed) {
  set.seed(seed)
  temp <- as.numeric(morvek::melbourne)
  n <- length(temp)
  t <- seq_len(n)
  annual <- do.call(cbind, lapply(1:3, function(k) {
    cbind(sin(2 * pi * k * t / 365.25), cos(2 * pi * k * t / 365.25))
  }))
  slow <- stats::poly(t, 3)
  fit <- stats::lm(temp ~ slow + annual, na.action = stats::na.exclude)
  beta <- stats::coef(fit)
  long <- drop(annual %*% beta[grep("^annual", names(beta))])
  trend <- beta[[1]] + drop(slow %*% beta[grep("^slow", names(beta))])
  weekly <- harmonics(t, 7, c(1, 0.5), runif(1, 0, 2 * pi))
  weather <- temp - trend - long
  list(y = trend + long + weekly + weather,
       parts = list(trend = trend, weekly = weekly, long = long))
}

rmse <- function(a, b) sqrt(mean((a - b)^2))

# RMSE of each recovered part, for both methods, over all days (gaps
# included: both methods give every component everywhere).
score <- function(series, periods, rounded) {
  ours <- mstl_frac(series$y, periods = periods)
  peer <- forecast::mstl(forecast::msts(series$y, seasonal.periods = rounded))
  long_col <- function(fit) fit[, ncol(fit) - 1L]
  c(ours_long = rmse(long_col(ours), series$parts$long),
    peer_long = rmse(long_col(peer), series$parts$long),
    ours_trend = rmse(ours[, "Trend"], series$parts$trend),
    peer_trend = rmse(peer[, "Trend"], series$parts$trend),
    ours_weekly = rmse(ours[, 3L], series$parts$weekly),
    peer_weekly = rmse(peer[, 3L], series$parts$weekly))
}

cases <- list(
  list(label = "synthetic, yearly 365.25", long = 365.25, gaps = "none"),
  list(label = "synthetic, yearly 365.25, 5% scattered gaps", long = 365.25,
       gaps = "scattered"),
  list(label = "synthetic, yearly 365.25, three 60-day gaps", long = 365.25,
       gaps = "blocks"),
  list(label = "synthetic, monthly 30.4375", long = 30.4375, gaps = "none"),
  list(label = "synthetic, monthly 30.4375, 5% scattered gaps", long = 30.4375,
       gaps = "scattered"),
  list(label = "synthetic, yearly 365 (whole)", long = 365, gaps = "none"),
  list(label = "synthetic, yearly 365 (whole), three 60-day gaps", long = 365,
       gaps = "blocks"),
  list(label = "Melbourne + weekly, yearly 365.25", long = 365.25,
       gaps = "melbourne")
)

rows <- lapply(cases, function(cs) {
  message("recovery: ", cs$label)
  periods <- c(7, cs$long)
  rounded <- c(7, round(cs$long))
  scores <- sapply(seeds, function(seed) {
    series <- if (cs$gaps == "melbourne") melbourne_case(seed) else
      synthetic(seed, cs$long, cs$gaps)
    score(series, periods, rounded)
  })
  # Closer or farther by more than rounding; the rest are ties.
  margin <- scores["peer_long", ] - scores["ours_long", ]
  list(case = cs, periods = periods, rounded = rounded, mean = rowMeans(scores),
       closer = sum(margin > 1e-9), farther = sum(margin < -1e-9))
})

cat(sprintf("Mean RMSE over %d seeds (lower is better); mstl_frac at the periods",
            length(seeds)),
    "shown, forecast::mstl at the rounded ones, default windows on both sides.\n\n")
cat("| series | periods (mstl_frac / mstl) | long seasonal: mstl_frac | mstl |",
    " trend: mstl_frac | mstl | weekly: mstl_frac | mstl | seeds where mstl_frac's",
    " long seasonal is closer / farther |\n", sep = "")
cat("|---|---|--:|--:|--:|--:|--:|--:|--:|\n")
for (r in rows) {
  m <- r$mean
  cat(sprintf("| %s | %s / %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %d / %d |\n",
              r$case$label, paste(vapply(r$periods, format, ""), collapse = ", "),
              paste(vapply(r$rounded, format, ""), collapse = ", "), m[["ours_long"]],
              m[["peer_long"]], m[["ours_trend"]], m[["peer_trend"]],
              m[["ours_weekly"]], m[["peer_weekly"]], r$closer, r$farther))
}

# The figure: one seed of the monthly case with scattered gaps. Above, the
# recovered monthly seasonal of both against the truth over the last 120
# days; below, the RMSE of each quarter across the ten years, where the
# rounded period drifts out of phase towards the ends.
series <- synthetic(1, 30.4375, "scattered")
ours <- mstl_frac(series$y, periods = c(7, 30.4375))
peer <- forecast::mstl(forecast::msts(series$y, seasonal.periods = c(7, 30)))
n <- length(series$y)
last <- (n - 119):n
quarter <- (seq_len(n) - 1) %/% 91
by_quarter <- function(fit) {
  tapply((fit[, 4L] - series$parts$long)^2, quarter, function(e) sqrt(mean(e)))
}
dir.create(file.path("man", "figures"), showWarnings = FALSE, recursive = TRUE)
out <- file.path("man", "figures", "README-mstl-recovery.png")
grDevices::png(out, width = 900, height = 560, res = 110)
graphics::par(mfrow = c(2, 1), mar = c(3.5, 4.5, 2, 1), mgp = c(2.2, 0.7, 0))
colours <- c("grey60", "black", "firebrick")
graphics::matplot(last, cbind(series$parts$long[last], ours[last, 4L], peer[last, 4L]),
                  type = "l", lty = 1, lwd = c(4, 1.5, 1.5), col = colours,
                  xlab = "day", ylab = "monthly seasonal",
                  main = "Monthly cycle of 30.4375 days, last 120 of ten years")
errors <- cbind(by_quarter(ours), by_quarter(peer))
graphics::matplot(sort(unique(quarter)) * 91 + 45, errors, type = "b", pch = 20, lty = 1,
                  col = colours[-1], xlab = "day", ylab = "RMSE per quarter",
                  ylim = c(0, 1.25 * max(errors)))
graphics::legend("top", c("truth", "mstl_frac at 30.4375", "forecast::mstl at 30"),
                 col = colours, lwd = 2, bty = "n", cex = 0.75, horiz = TRUE)
invisible(grDevices::dev.off())
cat("\nfigure written to", out, "\n")
