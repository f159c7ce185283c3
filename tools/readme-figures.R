# Runs the R examples of README.md as written, in order and in one session,
# and draws the figures the README shows: the plots of each ```r block go to
# the image that the README places after that block (man/figures/README-*.png).
# An example that fails stops the run with an error.
#   Rscript tools/readme-figures.R         rewrite the figures in man/figures/
#   Rscript tools/readme-figures.R DIR     run the examples, figures into DIR
# Run from the package root with morvek installed.

args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args)) args[[1]] else file.path("man", "figures")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

# Pixel sizes of the figures whose default (900 x 500) does not suit them.
sizes <- list(`README-stl-frac.png` = c(900, 650), `README-mstl-frac.png` = c(900, 750))

lines <- readLines("README.md", encoding = "UTF-8")
fences <- grep("^```", lines)
blocks <- list()
for (i in seq(1, length(fences) - 1L, by = 2)) {
  from <- fences[i]
  to <- fences[i + 1L]
  if (trimws(lines[from]) != "```r") next
  # The figure of a block is the first image between it and the next fence.
  upto <- if (i + 2L <= length(fences)) fences[i + 2L] else length(lines)
  image <- regmatches(lines[to:upto], regexpr("man/figures/[^)]+\\.png", lines[to:upto]))
  blocks[[length(blocks) + 1L]] <- list(code = lines[seq(from + 1L, length.out = to - from - 1L)],
                                        line = from, figure = if (length(image)) basename(image[1]))
}
if (!length(blocks)) stop("README.md has no ```r blocks")

session <- new.env(parent = globalenv())
figures <- character()
for (b in blocks) {
  if (!is.null(b$figure)) {
    size <- if (is.null(sizes[[b$figure]])) c(900, 500) else sizes[[b$figure]]
    path <- file.path(out_dir, b$figure)
    grDevices::png(path, width = size[1], height = size[2], res = 100)
  } else {
    grDevices::pdf(NULL)
  }
  device <- grDevices::dev.cur()
  tryCatch(
    # What the examples print is not kept: the figures and errors are the point.
    utils::capture.output(eval(parse(text = b$code, keep.source = FALSE), session)),
    error = function(e) {
      stop(sprintf("README.md, the block at line %d: %s", b$line, conditionMessage(e)),
           call. = FALSE)
    },
    finally = grDevices::dev.off(device))
  if (!is.null(b$figure)) {
    if (!file.exists(path) || file.size(path) < 2000) {
      stop(sprintf("README.md, the block at line %d drew no figure into %s", b$line, path),
           call. = FALSE)
    }
    figures <- c(figures, path)
  }
}
cat(sprintf("readme: %d blocks ran; figures: %s\n", length(blocks),
            paste(figures, collapse = ", ")))
