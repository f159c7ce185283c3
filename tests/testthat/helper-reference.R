# A slow, literal R computation of the seven compiled routines, written
# independently of the C++ so that the agreement tests compare two
# implementations. Sums are explicit loops: R's sum() and cumsum() accumulate
# in long double and would round differently from the compiled code.

# --- argument conversion, as the routine wrappers see R values ---------------

# Ints arrive truncated toward zero (NA as the smallest int); kept as doubles
# so that index arithmetic cannot overflow R's integers.
as_cint <- function(x) {
  v <- suppressWarnings(as.integer(x))
  if (is.na(v)) -2147483648 else as.double(v)
}

# NA converts to true.
as_cbool <- function(x) {
  v <- as.logical(x)
  is.na(v) || v
}

# C integer division of small whole numbers truncates toward zero.
idiv <- function(a, b) trunc(a / b)

# C comparisons are false on NaN; R's give NA.
is_gt0 <- function(x) isTRUE(x > 0)

fail_fit <- function() list(ok = FALSE, ys = NA_real_)

# --- local weighted estimate -------------------------------------------------

# `excluded` is the 0-based index of a point left out, -1 for none.
ref_local_estimate <- function(positions, values, weights, target, bandwidth,
                               degree, range, excluded = -1) {
  m <- length(values)
  if (m <= 0) return(fail_fit())
  far <- 0.999 * bandwidth
  near <- bandwidth * 0.001
  usable <- !is.na(values)
  if (excluded >= 0 && excluded < m) usable[excluded + 1] <- FALSE
  kw <- numeric(m)
  total <- 0
  for (i in which(usable)) {
    d <- abs(positions[i] - target)
    if (isTRUE(d > far)) next
    w <- 1
    if (isTRUE(d > near)) {
      r <- d / bandwidth
      u <- r * r * r
      w <- ((1 - u) * (1 - u)) * (1 - u)
    }
    if (!is.null(weights)) w <- w * weights[i]
    kw[i] <- w
    total <- total + w
  }
  if (!is_gt0(total)) return(fail_fit())
  kw <- kw / total
  if (degree == 1) kw <- ref_linear_correction(positions, kw, usable, target, range)
  ys <- 0
  for (i in which(usable)) ys <- ys + values[i] * kw[i]
  list(ok = TRUE, ys = ys)
}

# Turns normalised kernel weights into those of the weighted least-squares line.
ref_linear_correction <- function(x, kw, usable, target, range) {
  mean <- 0
  for (i in which(usable)) mean <- mean + kw[i] * x[i]
  spread <- 0
  for (i in which(usable)) spread <- spread + (x[i] - mean) * (kw[i] * (x[i] - mean))
  if (is.na(spread) || spread < 0 || isTRUE(sqrt(spread) <= 0.001 * range)) return(kw)
  slope <- (target - mean) / spread
  newtotal <- 0
  for (i in which(usable)) {
    kw[i] <- ((x[i] - mean) * slope + 1.0) * kw[i]
    newtotal <- newtotal + kw[i]
  }
  if (is_gt0(newtotal)) kw <- kw / newtotal
  kw
}

# --- point fits --------------------------------------------------------------

ref_loess_fit <- function(x, y, rw, target, bandwidth, degree, range) {
  x <- as.double(x); y <- as.double(y); rw <- as.double(rw)
  if (length(x) != length(y)) stop("x and y must have the same length")
  if (length(rw) > 0 && length(rw) != length(y)) stop("rw must be empty or as long as y")
  weights <- if (length(rw) > 0) rw else NULL
  ref_local_estimate(x, y, weights, as.double(target), as.double(bandwidth),
                     as_cint(degree), as.double(range))
}

ref_local_regression <- function(y, span, degree, target, left, right, use_rw, rw) {
  y <- as.double(y); rw <- as.double(rw)
  span <- as_cint(span); degree <- as_cint(degree); target <- as_cint(target)
  left <- as_cint(left); right <- as_cint(right); use_rw <- as_cbool(use_rw)
  n <- length(y)
  if (use_rw && length(rw) < n) stop("rw must have the same length as y")
  first <- max(left, 1)
  last <- min(right, n)
  if (last - first + 1 <= 0) return(fail_fit())
  idx <- first:last
  # The bandwidth follows the window as requested, not as clipped.
  h <- max(target - left, right - target)
  if (span > n) h <- h + idiv(span - n, 2)
  ref_local_estimate(as.double(idx), y[idx], if (use_rw) rw[idx] else NULL,
                     target, h, degree, n - 1)
}

# --- window shared by the full-series and the subseries fits -----------------

# Window of `span` consecutive indexes of 1..count around `target`, shifted
# inwards at the ends; the whole of 1..count when span >= count.
ref_window <- function(count, span, target) {
  if (count > span) {
    first <- target - idiv(span + 1, 2) + 1
    if (first < 1) first <- 1
    if (first > count - span + 1) first <- count - span + 1
    last <- first + span - 1
  } else {
    first <- 1
    last <- count
  }
  bandwidth <- max(last - target, target - first)
  if (span > count) bandwidth <- bandwidth + idiv(span - count, 2)
  list(first = first, last = last, bandwidth = bandwidth)
}

# Linear interpolation of res between exact values at a and b (a < b).
interpolate_between <- function(res, a, b) {
  delta <- (res[b] - res[a]) / (b - a)
  for (j in seq_len(b - a - 1)) res[a + j] <- res[a] + j * delta
  res
}

# --- full-series smoother ----------------------------------------------------

ref_full_smoother <- function(y, span, degree, jump, use_rw, rw) {
  y <- as.double(y); rw <- as.double(rw)
  span <- as_cint(span); degree <- as_cint(degree); jump <- as_cint(jump)
  use_rw <- as_cbool(use_rw)
  n <- length(y)
  if (use_rw && length(rw) < n) stop("rw must have the same length as y")
  if (n <= 1) return(y)
  fit_at <- function(i) {
    win <- ref_window(n, span, i)
    idx <- seq_len(win$last - win$first + 1) + win$first - 1
    f <- ref_local_estimate(as.double(idx), y[idx], if (use_rw) rw[idx] else NULL,
                            i, win$bandwidth, degree, n - 1)
    if (f$ok) f$ys else y[i]
  }
  step <- min(max(jump, 1), n - 1)
  grid <- seq(1, n, by = step)
  res <- numeric(n)
  for (i in grid) res[i] <- fit_at(i)
  if (step == 1) return(res)
  for (g in grid[grid + step <= n]) res <- interpolate_between(res, g, g + step)
  last_grid <- n - ((n - 1) %% step)
  if (last_grid < n) {
    res[n] <- fit_at(n)
    res <- interpolate_between(res, last_grid, n)
  }
  res
}

# --- fractional-period geometry ----------------------------------------------

ref_snap <- function(x) {
  r <- round(x)
  if (isTRUE(abs(x - r) < 1e-8)) r else x
}

ref_position <- function(s, k) ref_snap(k * s$period + s$start)

ref_make_subseries <- function(y, rw, period, start) {
  s <- list(y = y, rw = rw, n = length(y), period = period, start = start)
  # Closed-form guesses, corrected by walks for rounding and snapping.
  k <- ceiling((1 - start) / period)
  while (ref_position(s, k - 1) >= 1) k <- k - 1
  while (ref_position(s, k) < 1) k <- k + 1
  m <- floor((s$n - start) / period)
  while (ref_position(s, m + 1) <= s$n) m <- m + 1
  while (ref_position(s, m) > s$n) m <- m - 1
  s$first_k <- k
  s$count <- max(m - k + 1, 0)
  s
}

# Value and weight of the series at subseries index j: c(value, weight).
ref_sample <- function(s, j) {
  ref_sample_at(s, ref_position(s, j + s$first_k - 1))
}

ref_sample_at <- function(s, p) {
  i <- floor(p)
  f <- p - i
  yl <- s$y[i]
  wl <- if (is.null(s$rw)) 1 else s$rw[i]
  if (f == 0) return(c(yl, wl))
  yr <- s$y[i + 1]
  wr <- if (is.null(s$rw)) 1 else s$rw[i + 1]
  el <- (1 - f) * wl
  er <- f * wr
  vl <- !is.na(yl)
  vr <- !is.na(yr)
  if (vl && vr && is_gt0(el) && is_gt0(er) && isTRUE(wl == wr)) {
    return(c(yl * (1 - f) + yr * f, wl))
  }
  a <- if (vl && is_gt0(el)) el * yl else 0
  b <- if (vr && is_gt0(er)) er * yr else 0
  # A valid side's effective weight enters the denominator whatever its sign.
  d <- (if (vl) el else 0) + (if (vr) er else 0)
  if (is_gt0(d)) return(c((a + b) / d, d))
  if (vl && vr) return(c(yl * (1 - f) + yr * f, 0))
  if (vl) return(c(yl, 0))
  c(yr, 0)
}

# --- cycle-subseries table ---------------------------------------------------

ref_cycle_subseries <- function(y, period, start, use_rw, rw) {
  y <- as.double(y); rw <- as.double(rw); period <- as.double(period)
  start <- as_cint(start); use_rw <- as_cbool(use_rw)
  if (!is_gt0(period)) stop("period must be positive")
  if (use_rw && length(rw) < length(y)) stop("rw must have the same length as y")
  s <- ref_make_subseries(y, if (use_rw) rw else NULL, period, start)
  idx <- seq_len(s$count)
  position <- vapply(idx, function(j) ref_position(s, j + s$first_k - 1), 0)
  samples <- vapply(position, function(p) ref_sample_at(s, p), c(0, 0))
  out <- data.frame(index = idx, position = position,
                    y = as.double(samples[1, seq_along(idx)]),
                    rw = as.double(samples[2, seq_along(idx)]))
  attr(out, "target_index") <- as.integer(1 - s$first_k)
  out
}

# --- windowed subseries fit --------------------------------------------------

ref_fit_window <- function(s, span, degree, target, leave_one_out) {
  win <- ref_window(s$count, span, target)
  idx <- seq_len(win$last - win$first + 1) + win$first - 1
  samples <- vapply(idx, function(j) ref_sample(s, j), c(0, 0))
  inside <- leave_one_out && target >= win$first && target <= win$last
  ref_local_estimate(as.double(idx), as.double(samples[1, seq_along(idx)]),
                     as.double(samples[2, seq_along(idx)]), target,
                     win$bandwidth, degree, s$count - 1,
                     if (inside) target - win$first else -1)
}

# --- fractional subseries smoother -------------------------------------------

ref_anchor_value <- function(s, span, degree, u, leave_one_out) {
  f <- ref_fit_window(s, span, degree, u, leave_one_out)
  if (f$ok) return(f$ys)
  if (leave_one_out) NA_real_ else ref_sample(s, u)[1]
}

ref_smooth_point <- function(s, span, degree, jump, target, leave_one_out) {
  c <- s$count
  if (c <= 1) return(ref_sample(s, target)[1])
  step <- min(max(jump, 1), c - 1)
  last_grid <- c - ((c - 1) %% step)
  anchor <- function(u) ref_anchor_value(s, span, degree, u, leave_one_out)
  if (target > last_grid) {
    if (target == c) return(anchor(c))
    left <- last_grid
    right <- c
  } else {
    left <- target - ((target - 1) %% step)
    if (target == left) return(anchor(target))
    right <- left + step
  }
  vl <- anchor(left)
  vr <- anchor(right)
  ((vr - vl) / (right - left)) * (target - left) + vl
}

ref_subseries_smoother_frac <- function(y, period, span, degree, jump, use_rw, rw,
                                        n_ext, leave_one_out) {
  y <- as.double(y); rw <- as.double(rw); period <- as.double(period)
  span <- as_cint(span); degree <- as_cint(degree); jump <- as_cint(jump)
  use_rw <- as_cbool(use_rw); n_ext <- as_cint(n_ext)
  leave_one_out <- as_cbool(leave_one_out)
  n <- length(y)
  if (!is_gt0(period)) stop("period must be positive")
  if (n_ext < 0) stop("n_ext must be non-negative")
  if (use_rw && length(rw) < n) stop("rw must have the same length as y")
  res <- numeric(n + 2 * n_ext)
  for (i in seq_along(res)) {
    p <- i - n_ext
    s <- ref_make_subseries(y, if (use_rw) rw else NULL, period, p)
    if (s$count == 0) next
    t <- 1 - s$first_k
    if (t >= 1 && t <= s$count) {
      res[i] <- ref_smooth_point(s, span, degree, jump, t, leave_one_out)
      next
    }
    # Beyond the ends: extrapolate, else fall back on the nearest end.
    f <- ref_fit_window(s, span, degree, t, FALSE)
    res[i] <- if (f$ok) {
      f$ys
    } else {
      ref_smooth_point(s, span, degree, jump, if (t <= 0) 1 else s$count, FALSE)
    }
  }
  res
}

# --- moving averages ---------------------------------------------------------

# S[k + 1] holds the k-th partial sum, accumulated in double precision.
ref_partial_sums <- function(y) {
  s <- numeric(length(y) + 1)
  for (k in seq_along(y)) s[k + 1] <- s[k] + y[k]
  s
}

ref_sma <- function(y, window) {
  y <- as.double(y); window <- as_cint(window)
  n <- length(y)
  if (n - window + 1 <= 0) stop("Moving average window too large")
  s <- ref_partial_sums(y)
  k <- seq_len(n - window + 1)
  (s[k + window] - s[k]) / window
}

ref_fma <- function(y, p, frac_first) {
  y <- as.double(y); p <- as.double(p); frac_first <- as_cbool(frac_first)
  if (!isTRUE(p >= 1)) stop("p must be at least 1")
  q <- round(p)
  if (isTRUE(abs(p - q) < 1e-8)) p <- q
  n <- length(y)
  f <- floor(p)
  r <- p - f
  w <- if (is_gt0(r)) f + 1 else f
  if (!isTRUE(n - w + 1 > 0)) stop("Moving average window too large")
  s <- ref_partial_sums(y)
  k <- seq_len(n - w + 1)
  if (!is_gt0(r)) return((s[k + f] - s[k]) / p)
  if (frac_first) ((s[k + f + 1] - s[k + 1]) + r * y[k]) / p
  else ((s[k + f] - s[k]) + r * y[k + f]) / p
}

# --- the whole decomposition loop --------------------------------------------

# The low-pass filter of the loop: averages of period (fraction on the last
# point), period (fraction on the first point) and 3.
ref_low_pass <- function(v, period) {
  ref_sma(ref_fma(ref_fma(v, period, FALSE), period, TRUE), 3)
}

# The non-robust STL loop of stl_frac() for a series without gaps, from the
# reference routines alone: windows and jumps as stl_frac() makes them.
ref_stl <- function(y, period, s.window, s.degree = 0, t.degree = 1, l.degree = 1,
                    inner = 2) {
  odd <- function(w) { w <- max(3, trunc(w)); if (w %% 2 == 0) w + 1 else w }
  t_window <- round(1.5 * period / (1 - 1.5 / s.window))
  if (t_window %% 2 == 0) t_window <- t_window + 1
  win <- c(s = odd(s.window), t = odd(t_window), l = odd(ceiling(period)))
  jump <- ceiling(win / 10)
  ext <- ceiling(period)
  n <- length(y)
  trend <- numeric(n)
  for (it in seq_len(inner)) {
    cycles <- ref_subseries_smoother_frac(y - trend, period, win[["s"]], s.degree,
                                          jump[["s"]], FALSE, numeric(0), ext, FALSE)
    low <- ref_full_smoother(ref_low_pass(cycles, period), win[["l"]], l.degree,
                             jump[["l"]], FALSE, numeric(0))
    seasonal <- cycles[ext + seq_len(n)] - low
    trend <- ref_full_smoother(y - seasonal, win[["t"]], t.degree, jump[["t"]], FALSE,
                               numeric(0))
  }
  list(seasonal = seasonal, trend = trend)
}
