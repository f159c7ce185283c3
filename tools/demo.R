# Decomposes the package's own daily series, ten years of Melbourne minimum
# temperatures, at a year of 365.25 days (two missing days are skipped), and
# writes the plot to demo-stl-frac.png; then shows on co2 that stl_frac and
# stats::stl agree at a whole period.
library(morvek)

fit <- stl_frac(melbourne, s.window = 11, robust = TRUE)
png("demo-stl-frac.png", width = 900, height = 700)
plot(fit, main = "melbourne: stl_frac at a period of 365.25 days")
invisible(dev.off())
summary(fit)
cat("plot written to demo-stl-frac.png\n\n")

for (s.window in list(7, "periodic")) {
  ours <- stl_frac(co2, s.window)$time.series
  theirs <- stats::stl(co2, s.window)$time.series
  cat(sprintf("co2, s.window = %s: largest |stl_frac - stats::stl| / max|co2| = %.1e\n",
              format(s.window), max(abs(ours - theirs)) / max(abs(co2))))
}
