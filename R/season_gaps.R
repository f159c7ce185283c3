# Missing values in the seasonal: positions of the cycle that no observation
# reaches are filled from the same phase of other cycles, and only a phase
# never observed from its neighbours in the cycle.

# Positions of the cycle that no observation reaches come back from the
# subseries smoother without a value: a season missing for longer than the
# window reaches (ten winters, say). Such a gap is filled from its own cycle
# subseries, linearly in cycles between the smoothed values of the nearest
# observed cycles on either side. The fits inside the gap that still reach
# an observation rest on the one or two cycles next to it, so the whole gap
# is filled alike (unreached_runs). So is a gap of at least half the window
# (`long`, from long_cycle_runs) that the fits still reach: in its middle
# they rest on one or two cycles at the tail of the kernel, and come out
# nearly as noisy as a single observation. A position that has no value in
# any cycle (every January missing) is filled across the cycle instead.
#
# What is carried along the cycles is the seasonal, the cycle value less its
# low-pass (`low_of`, the decomposition's own), and the low-pass is added
# back. A cycle value is the smoothed series less the trend, so a change of
# the trend in the gap's cycles moves their observed values; the filled ones
# move with them, the low-pass takes the change out, and the seasonal does
# not follow it, as without missing values. The low-pass is that of the
# values filled plainly along the cycles: it averages whole cycles, so their
# error reaches it only in the share of the cycle that is missing, and a
# second round moves the result little.
#
# A line between the two nearest observed cycles rather than a local fit
# across the gap over the nearest observed cycles on both sides (as a
# nearest-neighbour window takes them): such a fit spreads each side's weight
# over cycles further from the gap, and its filled values lie further from
# those that the full data give.
#
# `v` holds ceiling(period) values beyond each end of the series;
# `missing_at` are the series positions (1..n) without an observation;
# `long` marks the values of v in the gaps that long_cycle_runs finds.
fill_cycle_gaps <- function(v, period, missing_at, low_of, long = FALSE) {
  w <- as.integer(ceiling(period))
  n <- length(v) - 2L * w
  gap <- if (anyNA(v)) unreached_runs(v, period, missing_at + w, w) | long else long
  v[gap] <- NA
  filled <- fill_cycle_values(v, period)
  low <- low_of(filled)
  low <- c(rep.int(low[1L], w), low, rep.int(low[n], w))
  seasonal <- fill_cycle_values(v - low, period) + low
  # A low-pass missing where a whole cycle is keeps the plain fill.
  kept <- gap & !is.na(seasonal)
  filled[kept] <- seasonal[kept]
  filled
}

# The decomposition's low-pass of cycle values, as a function of them.
low_pass_fit <- function(period, span, degree, jump) {
  function(v) .Call(`_morvek_stl_full_smoother_cpp`, low_pass(v, period), span,
                    degree, jump, FALSE, numeric(0))
}

# The positions of the n + 2 * ceiling(period) cycle values (as in
# fill_cycle_gaps) that lie in a run of missing cycles at least half the
# seasonal window (`span`) long and at most as long as the window, with an
# observed cycle at each end. A longer run holds positions that no fit
# reaches, and unreached_runs takes it whole; a run at an end of the series
# is left to the fits, which reach it from its one side however long it is.
# The mask depends on where values are missing (`missing_at`, in
# increasing order), not on the values, so a fit finds it once; past two
# vectors of the series' length, its work grows with the number of missing
# values, most of which stop at the first cycle.
long_cycle_runs <- function(n, period, missing_at, span) {
  w <- as.integer(ceiling(period))
  long <- logical(n + 2L * w)
  if (length(missing_at) < span / 2) return(long)
  missing <- logical(n)
  missing[missing_at] <- TRUE
  # Whether the points of a cycle at `position` (inside 1..n) are missing: a
  # point between two positions is observed only when both are. A whole
  # period needs neither the snap nor the second position.
  whole <- period == round(period)
  snap <- if (whole) identity else snap_whole
  gone <- if (whole) {
    function(position) missing[position]
  } else {
    function(position) {
      below <- floor(position)
      missing[below] | position > below & missing[below + 1L]
    }
  }
  # At a whole period a long run ends in a missing value whose previous
  # cycles, as many as the run's shortest length less one, are missing too.
  # Scattered missing values seldom have even one, and then the search ends
  # here. (At a fractional period most cycles of a run fall between
  # positions, so no missing value need end it.)
  if (whole) {
    ends <- missing_at
    for (k in seq_len(ceiling(span / 2) - 1)) {
      position <- ends - k * period
      inside <- position >= 1
      ends <- ends[inside][gone(position[inside])]
      if (!length(ends)) return(long)
    }
  }
  # A window holds at least 3 cycles, so a long run holds at least 2: only a
  # value whose cycle next to it on one side is missing too, or lies out of
  # the series, can lie in one.
  before <- snap(missing_at - period)
  after <- snap(missing_at + period)
  next_gone <- before < 1 | after > n
  next_gone[!next_gone] <- gone(before[!next_gone]) | gone(after[!next_gone])
  at <- missing_at[next_gone]
  if (!length(at)) return(long)
  # Nor can a value whose stretch of consecutive missing positions reaches
  # more than `span` cycles away on one side: no observed cycle lies within
  # reach there.
  first <- c(TRUE, diff(at) != 1L)
  stretch <- cumsum(first)
  reach <- span * period + 1
  at <- at[at - at[first][stretch] <= reach & at[c(first[-1L], TRUE)][stretch] - at <= reach]
  # Cycles from each of them to the nearest observed one in a direction: NA
  # past an end of the series or past `span` cycles.
  cycles_to_observed <- function(direction) {
    found <- rep(NA_real_, length(at))
    open <- seq_along(at)
    for (k in seq_len(span)) {
      if (!length(open)) break
      position <- snap(at[open] + direction * k * period)
      inside <- position >= 1 & position <= n
      seen <- inside
      seen[inside] <- !gone(position[inside])
      found[open[seen]] <- k
      open <- open[inside & !seen]
    }
    found
  }
  cycles <- cycles_to_observed(-1) + cycles_to_observed(1) - 1
  long[at[!is.na(cycles) & cycles >= span / 2 & cycles <= span] + w] <- TRUE
  long
}

# Fills along the cycles first, then across the cycle what is left.
fill_cycle_values <- function(v, period) {
  v <- fill_along_cycles(v, period)
  if (anyNA(v)) v <- fill_across_cycle(v, period)
  v
}

# The positions of v without an observation (`missing_v`, and the w
# positions beyond each end) that are joined, through others without one,
# along their cycle subseries to a position left without a value. Each is
# linked to the position nearest to one period before it when that has no
# observation either; following the links to the first of each run labels the
# runs, by pointer doubling, in as many rounds as the log of the longest run.
unreached_runs <- function(v, period, missing_v, w) {
  m <- length(v)
  open <- rep.int(TRUE, m)
  open[(w + 1L):(m - w)] <- FALSE
  open[missing_v] <- TRUE
  unreached <- is.na(v)
  open[unreached] <- TRUE
  at <- which(open)
  back <- as.integer(floor(at - period + 0.5))
  linked <- back >= 1L
  linked[linked] <- open[back[linked]]
  root <- seq_len(m)
  root[at[linked]] <- back[linked]
  repeat {
    up <- root[root]
    if (identical(up, root)) break
    root <- up
  }
  open & root %in% root[unreached]
}

# A run shorter than a period is filled from the values on either side; a
# longer one (possible only where no position of the cycle has a value
# anywhere) stays missing.
fill_across_cycle <- function(v, period) {
  m <- length(v)
  gaps <- rle(is.na(v))
  last <- cumsum(gaps$lengths)
  first <- last - gaps$lengths + 1L
  for (k in which(gaps$values & gaps$lengths < period)) {
    a <- first[k] - 1L
    b <- last[k] + 1L
    left <- if (a >= 1L) v[a] else value_at(v, a + period)
    right <- if (b <= m) v[b] else value_at(v, b - period)
    if (is.na(left) || is.na(right)) next
    at <- first[k]:last[k]
    v[at] <- left + (right - left) * (at - a) / (b - a)
  }
  v
}

# Fills the missing values of a seasonal component from the same phase of
# the nearest cycles on either side: linear in the number of cycles between
# them, or the one side's value at the ends. A point of a fractional cycle is
# interpolated between its two neighbours, as the fits sample it. A phase
# with no value in any cycle stays missing.
fill_along_cycles <- function(s, period) {
  gaps <- which(is.na(s))
  if (!length(gaps)) return(s)
  near <- nearest_cycle_values(s, period, gaps)
  before <- near$before
  after <- near$after
  both <- !is.na(before) & !is.na(after)
  filled <- ifelse(is.na(before), after, before)
  filled[both] <- before[both] + (after[both] - before[both]) *
    near$cycles_before[both] / (near$cycles_before[both] + near$cycles_after[both])
  s[gaps] <- filled
  s
}

# The nearest values of the same phase before and after each gap, and how
# many cycles away they lie. Where the gaps are few in a long series (a few
# long runs among values that the fits reach), a few cycles are stepped
# through from every gap first, which settles most of them in time that
# grows with their number; the searches over the whole series take the
# rest, and all gaps of a short series or of many gaps.
nearest_cycle_values <- function(s, period, gaps, steps = 4L) {
  n <- length(s)
  if (n < 4096L || length(gaps) * 64 > n) return(nearest_anywhere(s, period, gaps))
  settle <- function(direction) {
    value <- cycles <- rep(NA_real_, length(gaps))
    left <- seq_along(gaps)
    for (k in seq_len(steps)) {
      step <- cycle_step(s, gaps[left] + direction * k * period)
      value[left[step$hit]] <- step$found[step$hit]
      cycles[left[step$hit]] <- k
      left <- left[step$within]
      if (!length(left)) break
    }
    list(value = value, cycles = cycles, left = left)
  }
  back <- settle(-1)
  ahead <- settle(1)
  near <- list(before = back$value, after = ahead$value, cycles_before = back$cycles,
               cycles_after = ahead$cycles)
  open <- logical(length(gaps))
  open[c(back$left, ahead$left)] <- TRUE
  if (any(open)) {
    far <- nearest_anywhere(s, period, gaps[open])
    for (part in names(near)) near[[part]][open] <- far[[part]]
  }
  near
}

# The values of s at `position`s a whole number of cycles from gaps (snapped
# as the fits snap them): `found`, NA where missing; `hit`, where one was
# found; `within`, where none was and the position still lies inside the
# series, out of which every further cycle lies too; `below`, the
# observation at or before each position.
cycle_step <- function(s, position) {
  position <- snap_whole(position)
  found <- value_at(s, position)
  hit <- !is.na(found)
  below <- floor(position)
  list(found = found, hit = hit, below = below,
       within = !hit & below >= 1 & below + (position > below) <= length(s))
}

nearest_anywhere <- function(s, period, gaps) {
  if (period == round(period)) {
    nearest_in_phase(s, as.integer(period), gaps)
  } else {
    nearest_along_cycles(s, period, gaps)
  }
}

# The nearest values of the same phase before and after each gap, and how
# many cycles away they lie, for a fractional period. A position a whole
# number of cycles away has no value where it touches a run of missing
# values; the search then jumps to the first cycle past that run, so it takes
# as many steps as runs lie across the way, however long they are.
nearest_along_cycles <- function(s, period, gaps) {
  n <- length(s)
  at <- seq_len(n)
  absent <- is.na(s)
  run_first <- cummax(ifelse(absent, 0L, at)) + 1L
  run_last <- rev(cummin(rev(ifelse(absent, n + 1L, at)))) - 1L
  before <- after <- rep(NA_real_, length(gaps))
  cycles_before <- cycles_after <- rep(NA_real_, length(gaps))
  search <- function(direction) {
    value <- cycles <- rep(NA_real_, length(gaps))
    open <- seq_along(gaps)
    k <- rep.int(1, length(gaps))
    while (length(open)) {
      step <- cycle_step(s, gaps[open] + direction * k[open] * period)
      value[open[step$hit]] <- step$found[step$hit]
      cycles[open[step$hit]] <- k[open[step$hit]]
      open <- open[step$within]
      below <- step$below[step$within]
      # The missing value touched: the lower neighbour, or else the upper one.
      touched <- ifelse(absent[below], below, below + 1L)
      past <- if (direction < 0) {
        (gaps[open] - run_first[touched] + 1) / period
      } else {
        (run_last[touched] + 1 - gaps[open]) / period
      }
      k[open] <- pmax(k[open] + 1, floor(past))
    }
    list(value = value, cycles = cycles)
  }
  back <- search(-1)
  ahead <- search(1)
  list(before = back$value, after = ahead$value, cycles_before = back$cycles,
       cycles_after = ahead$cycles)
}

# The same for a whole period, in time linear in the length: the values are
# laid out phase by phase, cycles in order, and a running maximum (minimum)
# of the places of values carries the last (next) one along each phase. The
# keys are doubled so that an odd key marks a phase with no value yet, and
# never reaches into the next phase.
nearest_in_phase <- function(s, period, gaps) {
  n <- length(s)
  cycles <- (n + period - 1L) %/% period
  phase <- (gaps - 1L) %% period
  place <- phase * cycles + (gaps - 1L) %/% period + 1L
  by_phase <- rep(NA_real_, period * cycles)
  by_phase[(seq_len(n) - 1L) %% period * cycles + (seq_len(n) - 1L) %/% period + 1L] <- s
  j <- seq_along(by_phase)
  row <- (j - 1L) %/% cycles
  present <- !is.na(by_phase)
  last <- cummax(ifelse(present, 2 * j, 2 * row * cycles + 1))[place]
  nxt <- rev(cummin(rev(ifelse(present, 2 * j, 2 * (row + 1) * cycles + 1))))[place]
  has_before <- last %% 2 == 0
  has_after <- nxt %% 2 == 0
  before <- after <- cycles_before <- cycles_after <- rep(NA_real_, length(gaps))
  before[has_before] <- by_phase[last[has_before] / 2]
  cycles_before[has_before] <- place[has_before] - last[has_before] / 2
  after[has_after] <- by_phase[nxt[has_after] / 2]
  cycles_after[has_after] <- nxt[has_after] / 2 - place[has_after]
  list(before = before, after = after, cycles_before = cycles_before,
       cycles_after = cycles_after)
}
