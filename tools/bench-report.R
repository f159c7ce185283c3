# Runs every benchmark script in full and writes what each printed into
# bench/README.md, between its markers "<!-- begin output: SCRIPT -->" and
# "<!-- end output: SCRIPT -->"; then rebuilds the speed and recovery tables
# of README.md (between "<!-- begin table: NAME -->" and "<!-- end table: NAME -->")
# from those outputs.
#   Rscript tools/bench-report.R                  run everything (about half an hour)
#   Rscript tools/bench-report.R bench/mstl.R     run only the scripts named
#   Rscript tools/bench-report.R --tables-only    only rebuild README.md's tables
# Run from the package root with morvek installed (make bench-report does both).

args <- commandArgs(trailingOnly = TRUE)
tables_only <- "--tables-only" %in% args
scripts <- setdiff(args, "--tables-only")
if (!length(scripts)) {
  scripts <- c(sort(Sys.glob("bench/*.R")), "tools/mstl-recovery.R")
}
bench_readme <- file.path("bench", "README.md")

between <- function(lines, begin, end) {
  from <- which(lines == begin)
  to <- which(lines == end)
  if (length(from) != 1L || length(to) != 1L || to < from) return(NULL)
  c(from, to)
}

replace_block <- function(lines, begin, end, body) {
  at <- between(lines, begin, end)
  if (is.null(at)) {
    # A new script gets a section of its own at the end.
    return(c(lines, "", paste("##", sub("^<!-- begin output: (.*) -->$", "`\\1`", begin)),
             "", begin, body, end))
  }
  c(lines[seq_len(at[1])], body, lines[at[2]:length(lines)])
}

if (!tables_only) {
  lines <- readLines(bench_readme)
  for (script in scripts) {
    message("bench-report: running ", script)
    out <- system2("Rscript", script, stdout = TRUE)
    status <- attr(out, "status")
    if (!is.null(status) && status != 0) stop(script, " failed (exit ", status, ")")
    # Trim blank lines at both ends.
    keep <- which(nzchar(trimws(out)))
    out <- if (length(keep)) out[min(keep):max(keep)] else character()
    lines <- replace_block(lines, sprintf("<!-- begin output: %s -->", script),
                           sprintf("<!-- end output: %s -->", script), out)
  }
  writeLines(lines, bench_readme)
  message("bench-report: wrote ", bench_readme)
}

# README.md's tables, from the outputs now in bench/README.md.
lines <- readLines(bench_readme)
output_of <- function(script) {
  at <- between(lines, sprintf("<!-- begin output: %s -->", script),
                sprintf("<!-- end output: %s -->", script))
  if (is.null(at)) stop("bench/README.md holds no output of ", script)
  lines[seq(at[1] + 1L, length.out = at[2] - at[1] - 1L)]
}

# The first markdown table whose header starts with `first`, as a character
# data frame named by its header cells.
md_table <- function(out, first) {
  head_at <- grep(paste0("^\\| ", first, " \\|"), out)[1]
  if (is.na(head_at)) stop("no table starting with '", first, "'")
  rows <- out[seq(head_at, length(out))]
  rows <- rows[seq_len(match(FALSE, startsWith(rows, "|"), nomatch = length(rows) + 1L) - 1L)]
  cells <- lapply(strsplit(sub("^\\|", "", sub("\\|\\s*$", "", rows)), "|", fixed = TRUE),
                  trimws)
  table <- as.data.frame(do.call(rbind, cells[-(1:2)]), stringsAsFactors = FALSE)
  names(table) <- make.unique(cells[[1]])
  table
}

pick <- function(table, where) {
  hit <- Reduce(`&`, Map(function(col, value) table[[col]] == value, names(where), where))
  if (sum(hit) != 1L) {
    stop("expected one row with ", paste(names(where), where, sep = " = ", collapse = ", "))
  }
  table[hit, , drop = FALSE]
}

# Columns from `right` on are right-aligned.
md_rows <- function(header, rows, right) {
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", paste(ifelse(seq_along(header) >= right, "--:", "---"), collapse = "|"), "|"),
    vapply(rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"), ""))
}

speed_table <- function() {
  stl <- md_table(output_of("bench/bench.R"), "case")
  mstl <- md_table(output_of("bench/mstl.R"), "case")
  stl_rows <- list(c("period 12", "120"), c("period 12", "10,000"),
                   c("daily, 365.25 vs 365", "36,525"), c("period 12, robust", "1,000"))
  mstl_rows <- list(c("daily, 20 years", "7,305", "7, 365.25"), c("hourly-like", "100,000", "24, 168"))
  rows <- c(
    lapply(stl_rows, function(k) {
      r <- pick(stl, c(case = k[1], n = k[2]))
      c(r$case, r$n, r[["period (stl_frac / stl)"]], "stats::stl", r[["stats::stl"]],
        r$stl_frac, r$ratio)
    }),
    lapply(mstl_rows, function(k) {
      r <- pick(mstl, c(case = k[1], n = k[2], `periods mstl_frac` = k[3]))
      c(r$case, r$n, paste(r[["periods mstl_frac"]], "/", r[["periods forecast::mstl"]]),
        "forecast::mstl", r[["forecast::mstl"]], r$mstl_frac, r$ratio)
    }))
  md_rows(c("case", "n", "periods (morvek / peer)", "peer", "peer time", "morvek", "ratio"),
          rows, right = 5)
}

recovery_table <- function() {
  out <- output_of("tools/mstl-recovery.R")
  seeds <- sub(".*over ([0-9]+) seeds.*", "\\1", grep("over [0-9]+ seeds", out, value = TRUE)[1])
  table <- md_table(out, "series")
  labels <- c("synthetic, yearly 365.25", "synthetic, monthly 30.4375",
              "synthetic, yearly 365 (whole)", "Melbourne + weekly, yearly 365.25")
  rows <- lapply(labels, function(label) {
    r <- pick(table, c(series = label))
    closer <- sub("\\s*/.*", "", r[[ncol(r)]])
    c(label, r[[2]], r[[3]], r[[4]], paste(closer, "of", seeds))
  })
  md_rows(c("series", "periods (mstl_frac / mstl)", "mstl_frac", "forecast::mstl",
            "seeds where mstl_frac is closer"), rows, right = 3)
}

readme <- readLines("README.md")
for (name in c("speed", "recovery")) {
  begin <- sprintf("<!-- begin table: %s -->", name)
  end <- sprintf("<!-- end table: %s -->", name)
  if (is.null(between(readme, begin, end))) stop("README.md has no markers for table ", name)
  body <- tryCatch(if (name == "speed") speed_table() else recovery_table(),
                   error = function(e) {
                     message("bench-report: README table ", name, " left as it was: ",
                             conditionMessage(e))
                     NULL
                   })
  if (!is.null(body)) readme <- replace_block(readme, begin, end, body)
}
writeLines(readme, "README.md")
message("bench-report: README.md tables rebuilt")
