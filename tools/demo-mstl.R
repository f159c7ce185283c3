# Decomposes a real multi-seasonal series with mstl_frac() and writes the plot
# to demo-mstl-frac.png: the half-hourly electricity demand of England and
# Wales (forecast::taylor; daily cycle of 48 and weekly of 336 half-hours),
# checked against forecast::mstl at those whole periods; then the daily
# Melbourne temperatures (shipped with morvek) at a week and a year of
# 365.25 days. Without the forecast package only the second part runs.
library(morvek)

has_forecast <- requireNamespace("forecast", quietly = TRUE)
if (has_forecast) {
  x <- forecast::taylor
  fit <- mstl_frac(x)
  title <- "Electricity demand, England and Wales, 2000: mstl_frac at 48 and 336 half-hours"
  print(summary(fit))
  peer <- forecast::mstl(x)
  cat(sprintf("\ntaylor: largest |mstl_frac - forecast::mstl| / max|x| = %.1e\n\n",
              max(abs(unclass(fit) - unclass(peer))) / max(abs(x))))
} else {
  message("the forecast package is not installed: plotting the Melbourne decomposition")
}

temps <- mstl_frac(melbourne, periods = c(7, 365.25), s.window = list(11, "periodic"))
print(summary(temps))
if (!has_forecast) {
  fit <- temps
  title <- "Melbourne daily minimum temperature: mstl_frac at 7 and 365.25 days"
}

png("demo-mstl-frac.png", width = 900, height = 800)
plot(fit, main = title)
invisible(dev.off())
cat("\nplot written to demo-mstl-frac.png\n")
