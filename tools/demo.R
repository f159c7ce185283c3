# Demo: decomposes yearly sunspot numbers (shipped with R) at their solar cycle
# of about 11.1 years, a fractional period, writes the plot to
# demo-stl-frac.png, and compares stl_frac with stats::stl on co2.
library(morvek)

# Components as a matrix with columns seasonal, trend, remainder, whether the
# fit keeps them in time.series (as stats::stl does) or as named elements.
components <- function(fit) {
  if (!is.null(fit$time.series)) return(unclass(fit$time.series)[, c("seasonal", "trend", "remainder")])
  do.call(cbind, lapply(c(seasonal = "seasonal", trend = "trend", remainder = "remainder"),
                        function(k) as.numeric(fit[[k]])))
}

x <- sunspot.year
period <- 11.1
fit <- stl_frac(x, period = period, s.window = 7)
comp <- components(fit)

png("demo-stl-frac.png", width = 900, height = 800)
op <- par(mfrow = c(4, 1), mar = c(2.5, 4.5, 1.5, 1), oma = c(0, 0, 2, 0))
yrs <- as.numeric(time(x))
plot(yrs, x, type = "l", ylab = "data")
for (k in colnames(comp)) {
  plot(yrs, comp[, k], type = if (k == "remainder") "h" else "l", ylab = k)
  abline(h = 0, col = "grey")
}
mtext(sprintf("sunspot.year, stl_frac at period %.1f years", period), outer = TRUE)
par(op)
invisible(dev.off())

cat(sprintf("sunspot.year: n = %d, period = %.1f, s.window = 7\n", length(x), period))
print(summary(comp))
cat(sprintf("share of variance: seasonal %.2f, trend %.2f, remainder %.2f\n",
            var(comp[, "seasonal"]) / var(x), var(comp[, "trend"]) / var(x),
            var(comp[, "remainder"]) / var(x)))
cat(sprintf("components add up to the data: max |error| = %.3g\n",
            max(abs(rowSums(comp) - x))))
cat("plot written to demo-stl-frac.png\n\n")

# At a whole period stl_frac should agree with stats::stl to rounding.
ref <- unclass(stats::stl(co2, s.window = "periodic")$time.series)
ours <- components(stl_frac(co2, period = 12, s.window = "periodic"))
cat("co2, period 12, s.window = \"periodic\": max |stl_frac - stats::stl|\n")
print(signif(apply(abs(ours - ref[, colnames(ours)]), 2, max), 3))
