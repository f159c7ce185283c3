# Mean regret of selection rules on the rows of variants.R, by group.
#   Rscript bench/cv-study/rules.R VARIANTS.rds
args <- commandArgs(trailingOnly = TRUE)
res <- readRDS(args[1])

# Candidates are in increasing order of width, "periodic" last. A rule gets
# the scores and the standard errors of their differences.
se_rule <- function(z) { force(z); function(s, se) {
  b <- which.min(s)
  max(which(s - s[b] <= z * se[, b]))
}}
rules <- list()
for (v in c("")) {
  rules[[paste0("argmin", v)]] <- list(v = v, f = function(s, se) which.min(s))
  for (z in c(0.75, 1, 1.25, 1.5, 2)) {
    rules[[sprintf("se%s_z%.2f", v, z)]] <- list(v = v, f = se_rule(z))
  }
}
rows <- lapply(res, function(r) {
  best <- min(r$rmse)
  pil <- r$pilots[["13"]]
  out <- data.frame(period = r$period, cycles = r$cycles, seasonal = r$seasonal,
                    noise = r$noise, seed = r$seed)
  for (nm in names(rules)) {
    v <- rules[[nm]]$v
    k <- rules[[nm]]$f(pil[[paste0("score", v)]], pil[[paste0("se1", v)]])
    out[[nm]] <- r$rmse[k] / best
  }
  out
})
d <- do.call(rbind, rows)
cols <- names(rules)
cat("overall\n")
print(round(colMeans(d[cols]), 3))
cat("worst group mean\n")
groups <- list("period", "cycles", "seasonal", "noise", c("period", "noise"),
               c("period", "cycles"), c("period", "seasonal"))
worst <- sapply(cols, function(col) {
  max(unlist(lapply(groups, function(by) aggregate(d[col], d[by], mean)[[col]])))
})
print(round(worst, 3))
for (by in groups) {
  print(cbind(aggregate(d[cols], d[by], function(x) round(mean(x), 3))), row.names = FALSE)
}
cat("marginal groups\n")
marg <- do.call(rbind, lapply(c("period", "cycles", "seasonal", "noise"), function(by) {
  a <- aggregate(d[cols], d[by], mean)
  names(a)[1] <- "level"
  a$level <- paste(by, a$level)
  a
}))
print(cbind(marg[1], round(marg[-1], 3)), row.names = FALSE)
