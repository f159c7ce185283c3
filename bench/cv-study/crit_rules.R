# Mean regret of criteria and rules on the rows of criteria.R.
#   Rscript bench/cv-study/crit_rules.R ROWS.rds
args <- commandArgs(trailingOnly = TRUE)
res <- readRDS(args[1])

# Standard error of the difference of two candidates' mean scores, from their
# per-cycle sums.
se_diff <- function(a, b) {
  d <- a$by_cycle - b$by_cycle
  m <- a$counts
  mean_d <- sum(d) / sum(m)
  sqrt(sum((d - m * mean_d)^2)) / sum(m)
}
# Widest window whose criterion lies within z standard errors (of the
# leave-one-out differences) of the smallest.
widest_within <- function(crit, parts, z, tau = Inf) {
  b <- which.min(crit)
  se <- vapply(parts, function(p) se_diff(p, parts[[b]]), 0)
  max(which(crit - crit[b] <= z * se & crit <= (1 + tau) * crit[b]))
}

criteria <- list(
  loo = function(P) vapply(P, `[[`, 0, "loo"))
unused <- list(
  gcv = function(P) vapply(P, function(p) p$rss / (1 - p$L)^2, 0),
  cp = function(P) {
    s2 <- min(vapply(P, `[[`, 0, "loo"))
    vapply(P, function(p) p$rss + 2 * s2 * p$L, 0)
  },
  # Cp with the noise variance from the narrowest fit's residuals.
  cp_narrow = function(P) {
    s2 <- P[[1]]$rss / (1 - P[[1]]$L)
    vapply(P, function(p) p$rss + 2 * s2 * p$L, 0)
  }
)
zs <- c(0, 0.5, 1, 1.25, 1.5)
rows <- lapply(res, function(r) {
  best <- min(r$rmse)
  out <- data.frame(period = r$period, cycles = r$cycles, seasonal = r$seasonal,
                    noise = r$noise, seed = r$seed)
  for (cn in names(criteria)) {
    crit <- criteria[[cn]](r$parts)
    for (z in zs) {
      out[[sprintf("%s_z%.2f", cn, z)]] <- r$rmse[widest_within(crit, r$parts, z)] / best
    }
    if (cn == "loo") for (z in c(0.5, 1, 1.5, 2)) for (tau in c(0.01, 0.02, 0.03, 0.05)) {
      out[[sprintf("%s_z%.1f_t%.2f", cn, z, tau)]] <- r$rmse[widest_within(crit, r$parts, z, tau)] / best
    }
  }
  out
})
d <- do.call(rbind, rows)
cols <- setdiff(names(d), c("period", "cycles", "seasonal", "noise", "seed"))
groups <- c("period", "cycles", "seasonal", "noise")
marg <- do.call(rbind, lapply(groups, function(by) {
  a <- aggregate(d[cols], d[by], mean)
  names(a)[1] <- "level"
  a$level <- paste(by, a$level)
  a
}))
summary_tab <- rbind(marg, cbind(level = "overall", as.data.frame(t(colMeans(d[cols])))))
worst <- vapply(cols, function(cn) max(marg[[cn]]), 0)
tab <- t(round(as.matrix(summary_tab[-1]), 3))
colnames(tab) <- summary_tab$level
tab <- cbind(tab, worst = round(worst, 3))
print(tab)
cells <- aggregate(d[cols], d[c("period", "cycles")], mean)
print(cbind(cells[1:2], round(cells[-(1:2)], 3))[, c(1, 2, which(names(cells) %in% c("loo_z0.00", "loo_z1.25", "cp_z0.00", "cp_z1.00", "gcv_z0.00", "gcv_z1.00")))], row.names = FALSE)
saveRDS(d, sub("\\.rds$", "-regret.rds", args[1]))
