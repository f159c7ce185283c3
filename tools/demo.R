# Decomposes yearly sunspot numbers (shipped with R) at their solar cycle of
# about 11.1 years, a fractional period, writes the plot to demo-stl-frac.png,
# and shows on co2 that stl_frac and stats::stl agree at a whole period.
library(morvek)

fit <- stl_frac(sunspot.year, period = 11.1, s.window = 7)
png("demo-stl-frac.png", width = 900, height = 700)
plot(fit, main = "sunspot.year: stl_frac at a period of 11.1 years")
invisible(dev.off())
summary(fit)
cat("plot written to demo-stl-frac.png\n\n")

for (s.window in list(7, "periodic")) {
  ours <- stl_frac(co2, s.window = s.window)$time.series
  theirs <- stats::stl(co2, s.window = s.window)$time.series
  cat(sprintf("co2, s.window = %s: largest |stl_frac - stats::stl| / max|co2| = %.1e\n",
              format(s.window), max(abs(ours - theirs)) / max(abs(co2))))
}
