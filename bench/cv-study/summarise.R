# Regret of choosing the window by each criterion column of a study's rows
# (smallest value wins), by group: mean regret = RMSE of the chosen window
# over that of the best candidate.
#   Rscript bench/cv-study/summarise.R ROWS.rds col1,col2,...
args <- commandArgs(trailingOnly = TRUE)
d <- readRDS(args[1])
cols <- strsplit(args[2], ",")[[1]]
key <- interaction(d$period, d$cycles, d$seasonal, d$noise, d$seed, drop = TRUE)
per_series <- lapply(split(d, key), function(s) {
  best <- min(s$rmse)
  out <- s[1, c("period", "cycles", "seasonal", "noise", "seed")]
  for (col in cols) {
    out[[col]] <- s$rmse[which.min(s[[col]])] / best
    out[[paste0(col, "_w")]] <- s$window[which.min(s[[col]])]
  }
  out$best_w <- s$window[which.min(s$rmse)]
  out
})
r <- do.call(rbind, per_series)
show <- function(by) {
  agg <- aggregate(r[cols], r[by], mean)
  agg$n <- aggregate(r[cols[1]], r[by], length)[[2]]
  worst <- aggregate(r[cols], r[by], max)
  names(worst)[-seq_along(by)] <- paste0(cols, "_max")
  print(merge(agg, worst), digits = 3, row.names = FALSE)
}
cat("overall:", sprintf("%s %.3f (max %.2f)", cols, colMeans(r[cols]),
                        vapply(r[cols], max, 0)), "\n")
for (by in list("period", "cycles", "seasonal", "noise", c("period", "noise"),
                c("period", "cycles"))) show(by)
saveRDS(r, sub("\\.rds$", "-regret.rds", args[1]))
