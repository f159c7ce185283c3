# The long data frame shape of decompose_many(): one row per observation,
# key column(s), a time column and a value column, rows in any order. Each
# series gets its own regular grid from its own times (regular_grids()), and
# times absent from the data become missing observations. The batch has the
# fields described at the top of R/batch_input.R.

series_from_frame <- function(x, key, index, value, reserved) {
  check_frame_columns(x, key, index, value, reserved)
  t <- x[[index]]
  if (inherits(t, "POSIXlt")) t <- as.POSIXct(t)
  if (!typeof(t) %in% c("double", "integer") || is.factor(t)) {
    stop("index must name a column of numbers, dates or date-times", call. = FALSE)
  }
  v <- x[[value]]
  if (!(is.numeric(v) || is.logical(v)) || is.object(v)) {
    stop("value must name a numeric column", call. = FALSE)
  }
  key_columns <- lapply(key, function(k) x[[k]])

  group <- group_ids(key_columns, nrow(x))
  count <- if (length(group)) max(group) else 0L
  # A row of each series (its last), for its keys.
  row_of <- integer(count)
  row_of[group] <- seq_along(group)
  keys <- structure(lapply(key_columns, `[`, row_of), names = key,
                    row.names = c(NA_integer_, -count), class = "data.frame")
  check_key_values(keys, key_columns)

  grids <- regular_grids(t, group, if (length(key)) key_labels(keys))
  problem <- grids$problem
  fine <- is.na(problem)
  sizes <- grids$size
  sizes[!fine] <- 0L
  # Each series has its stretch of one long vector of slots, in which a row
  # lands at its position on its grid; slots without a row stay missing.
  if (grids$in_order) {
    # Every row is a slot, in order, as most long frames come.
    y <- as.double(v)
    times <- NULL
  } else {
    ends <- cumsum(as.double(sizes))
    total <- if (count) ends[[count]] else 0
    slot <- (ends - sizes)[group] + grids$at
    kept <- which(!is.na(slot))
    y <- rep(NA_real_, total)
    y[slot[kept]] <- as.double(v)[kept]
    times <- grids$times(which(fine))
  }
  # Each series is its stretch of y, taken by position: no vector as long
  # as y is built to split it.
  starts <- cumsum(as.double(sizes)) - sizes
  series <- lapply(seq_len(count), function(i) {
    if (fine[[i]]) y[seq.int(starts[[i]] + 1, length.out = sizes[[i]])]
  })

  # The key, time and data columns of the rows of series `at`: when those
  # are all the rows of x, in order, the key and time columns are those of x.
  columns <- function(at, at_sizes) {
    whole <- sum(at_sizes) == length(y)
    if (is.null(times) && whole) return(c(key_columns, list(plain_times(t), y)))
    take <- if (!whole) rep.int(seq_len(count) %in% at, sizes)
    pick <- function(column) if (is.null(take)) column else column[take]
    c(lapply(keys, repeat_key, at, at_sizes),
      list(pick(if (is.null(times)) plain_times(t) else times), pick(y)))
  }
  list(keys = keys, series = series, problem = problem, columns = columns)
}

# Times without names or attributes that the result does not keep.
plain_times <- function(t) {
  if (!is.null(names(t))) names(t) <- NULL
  t
}

check_frame_columns <- function(x, key, index, value, reserved) {
  if (!is.null(key)) {
    if (!is.character(key) || anyNA(key) || !all(key %in% names(x))) {
      stop("key must name columns of x, or be NULL", call. = FALSE)
    }
    if (any(key %in% reserved)) {
      stop("key must not name a column of the result: ",
           paste(intersect(key, reserved), collapse = ", "), call. = FALSE)
    }
  }
  if (!is.character(index) || length(index) != 1L || !index %in% names(x)) {
    stop("index must name one column of x", call. = FALSE)
  }
  if (index %in% reserved) {
    stop("index must not be named as another column of the result: ", index, call. = FALSE)
  }
  if (!is.character(value) || length(value) != 1L || !value %in% names(x)) {
    stop("value must name one column of x", call. = FALSE)
  }
  if (anyDuplicated(c(key, index, value))) {
    stop("key, index and value must name different columns", call. = FALSE)
  }
}

# A missing or empty key names no series: rows that hold one would be fitted
# as a series of their own that nobody can tell apart. The keys of each
# series (`keys`) hold every value of the key columns, and are checked
# first; the rows at fault are sought only when there are some.
check_key_values <- function(keys, columns) {
  empty <- function(v) if (is.character(v)) is.na(v) | !nzchar(v) else is.na(v)
  for (j in seq_along(keys)) {
    if (!any(empty(keys[[j]]))) next
    column <- columns[[j]]
    rows <- which(empty(column))
    stop(sprintf(paste("key column %s holds %s in %d row(s) (%s%s); every row needs a",
                       "key that names its series: fill it, or drop those rows"),
                 names(keys)[[j]],
                 if (is.character(column)) "missing or empty keys" else "missing keys",
                 length(rows), paste(utils::head(rows, 5L), collapse = ", "),
                 if (length(rows) > 5L) ", ..." else ""), call. = FALSE)
  }
}

# Group numbers 1, 2, ... of the rows, in the order the keys first appear.
# Several key columns are combined code by code, so that no two keys can
# merge, whatever their values.
group_ids <- function(columns, n) {
  if (!length(columns)) return(rep(1L, n))
  ids <- NULL
  for (column in columns) {
    code <- if (is.factor(column)) as.integer(column) else column
    code <- first_codes(code)
    if (!is.null(ids)) {
      width <- max(code, 1L)
      joined <- if (max(ids, 1) * width < 2^53) (ids - 1) * width + code
                else paste(ids, code)
      code <- first_codes(joined)
    }
    ids <- code
  }
  ids
}

# match(x, unique(x)). Where the rows of each value come together, as in most
# long frames, the values of every `step`-th row hold them all, and a match
# against those few is far cheaper than hashing every row: when every row
# finds its value among them and the numbers never go down, the values first
# appear in that order, so the numbers are those of match(x, unique(x)).
first_codes <- function(x, step = 64L) {
  n <- length(x)
  if (n > 4L * step && is.null(oldClass(x)) && is.atomic(x)) {
    code <- match(x, unique(x[seq.int(1L, n, by = step)]))
    if (!anyNA(code) && !is.unsorted(code)) return(code)
  }
  match(x, unique(x))
}
