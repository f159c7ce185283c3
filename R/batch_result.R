# The long result of decompose_many(): one row per time of every series that
# was decomposed, the attributes listing what failed and what the fits said,
# and one summarising warning or message for each.

# `batch` as built from the input, `todo` the series that were fitted and
# `outcome` the outcome of their fits, as fit_chunk() gives it, `shared` what
# the fits shared (shared_by_chunks()) and `names` the names of the time and
# component columns; `outcome$prepared`, when there, holds batch$columns()
# of all of `todo`, made while workers fitted.
assemble_batch <- function(batch, todo, outcome, shared, names) {
  problem <- batch$problem
  problem[todo] <- outcome$errors
  sizes <- integer(length(problem))
  sizes[todo] <- outcome$sizes
  ok <- which(is.na(problem))
  sizes <- sizes[ok]
  row_count <- sum(sizes)
  given <- outcome$prepared
  if (is.null(given)) {
    given <- batch$columns(ok, sizes)
  } else if (!all(is.na(outcome$errors))) {
    # The rows of series that failed in their fit go.
    given <- lapply(given, `[`, rep.int(is.na(outcome$errors), lengths(batch$series[todo])))
  }
  out <- c(given, outcome$columns)
  if (any(lengths(out) != row_count)) {
    stop("internal error: components and times differ in length")
  }
  out <- structure(out, names = c(names(batch$keys), names),
                   row.names = c(NA_integer_, -row_count), class = "data.frame")

  failed <- which(!is.na(problem))
  attr(out, "failures") <- key_table(batch$keys, failed, problem[failed])
  counts <- list()
  for (kind in c("warnings", "messages")) {
    said <- vector("list", length(problem))
    said[todo[outcome[[kind]]$at]] <- outcome[[kind]]$text
    counts[[kind]] <- lengths(said)
    attr(out, kind) <- key_table(batch$keys, rep(seq_along(said), counts[[kind]]),
                                 unlist(said, use.names = FALSE))
  }
  attr(out, "periods") <- sort(shared$periods)
  if (shared$cv) {
    attr(out, "s.window") <- window_table(batch$keys, todo, outcome$windows,
                                          names[seq_along(shared$periods) + 3L],
                                          is.na(outcome$errors))
  }
  if (shared$keep_fits) {
    fits <- vector("list", length(problem))
    fits[todo] <- outcome$fits
    names(fits) <- key_labels(batch$keys)
    attr(out, "fits") <- fits
  }

  summarise_problems(attr(out, "failures"), warning, sprintf(
    "%d of %d series could not be decomposed and are left out; attr(<result>, \"failures\") lists them:",
    length(failed), length(problem)))
  for (kind in names(counts)) {
    summarise_problems(attr(out, kind), if (kind == "warnings") warning else message,
                       sprintf("%d %s from the fits of %d series; attr(<result>, \"%s\") lists them:",
                               sum(counts[[kind]]), kind, sum(counts[[kind]] > 0L), kind))
  }
  out
}

# The windows that s.window = "cv" chose: the key(s) of every series fitted
# (`todo` where `fitted`) beside one column per seasonal component, named as those are, holding
# "periodic" or the window as text (NA where the window was set, or the
# period dropped).
window_table <- function(keys, todo, windows, seasonal, fitted) {
  chosen <- matrix(NA_character_, length(todo), length(seasonal),
                   dimnames = list(NULL, seasonal))
  if (length(windows$at)) chosen[windows$at, ] <- do.call(rbind, windows$text)
  table <- keys[todo[fitted], , drop = FALSE]
  row.names(table) <- NULL
  for (j in seq_along(seasonal)) table[[seasonal[[j]]]] <- chosen[fitted, j]
  table
}

# The result as a tibble, for a tibble given, with its attributes.
as_tibble_result <- function(out) {
  if (!requireNamespace("tibble", quietly = TRUE)) return(out)
  kept <- attributes(out)
  kept[c("names", "row.names", "class")] <- NULL
  out <- tibble::new_tibble(unclass(out), nrow = nrow(out))
  for (name in names(kept)) attr(out, name) <- kept[[name]]
  out
}

# The key of each series repeated along its rows; rep() keeps the class of
# the common key types without a vector of row numbers.
repeat_key <- function(column, at, times) {
  if (is.null(oldClass(column)) || is.factor(column) ||
      inherits(column, c("Date", "POSIXct"))) {
    return(rep(column[at], times))
  }
  column[rep(at, times)]
}

# The key columns of the given series beside a message each.
key_table <- function(keys, at, message) {
  table <- keys[at, , drop = FALSE]
  row.names(table) <- NULL
  table$message <- as.character(message)
  table
}

# One label per row of a table of keys: the keys joined by "/", or the row
# number when there is no key column.
key_labels <- function(keys) {
  if (!length(keys)) return(as.character(seq_len(nrow(keys))))
  do.call(paste, c(lapply(unname(keys), as.character), sep = "/"))
}

# One warning (or message) for a whole table of problems, showing the first
# few.
summarise_problems <- function(table, signal, header) {
  if (!nrow(table)) return(invisible())
  labels <- key_labels(table[names(table) != "message"])
  shown <- utils::head(sprintf("  %s: %s", labels, table$message), 3L)
  more <- if (nrow(table) > 3L) sprintf("  ... and %d more", nrow(table) - 3L)
  text <- paste(c(header, shown, more), collapse = "\n")
  if (identical(signal, warning)) warning(text, call. = FALSE) else message(text)
}
