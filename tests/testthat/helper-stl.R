# Fixtures for the stl_frac() tests.

# A series not shipped with R: trend, a two-harmonic seasonal of a possibly
# fractional period, noise, and optionally a few gross outliers.
generated_series <- function(n, period, seed = 1, outliers = 0) {
  set.seed(seed)
  tt <- seq_len(n)
  seasonal <- 2 * sin(2 * pi * tt / period) + cos(4 * pi * tt / period)
  y <- 10 + 0.02 * tt + seasonal + stats::rnorm(n, sd = 0.2)
  if (outliers > 0) {
    at <- sample(n, outliers)
    y[at] <- y[at] + 8
  }
  list(y = y, seasonal = seasonal)
}

# Cases run through stl_frac() and stats::stl() alike. Robust cases use series
# of odd length, or even ones on which the partial sort of stats::stl happens
# to give the median; every jump is at most (window + 1) / 2.
agreement_cases <- local({
  weekly <- stats::ts(generated_series(283, 7, seed = 3, outliers = 6)$y,
                      frequency = 7)
  air <- log(datasets::AirPassengers)
  air_odd <- stats::window(air, end = c(1960, 11))
  cases <- list(
    list(name = "nottem", x = datasets::nottem, args = list(s.window = 7)),
    list(name = "nottem", x = datasets::nottem,
         args = list(s.window = "periodic")),
    list(name = "nottem", x = datasets::nottem,
         args = list(s.window = 9, s.degree = 1, s.jump = 2, t.jump = 3,
                     l.jump = 4)),
    list(name = "nottem", x = datasets::nottem,
         args = list(s.window = 4, t.window = 18, l.window = 12,
                     t.degree = 0, l.degree = 1)),
    list(name = "co2", x = datasets::co2, args = list(s.window = 21)),
    list(name = "co2", x = datasets::co2,
         args = list(s.window = "periodic", robust = TRUE)),
    list(name = "UKgas", x = datasets::UKgas,
         args = list(s.window = 5, s.degree = 1)),
    list(name = "log AirPassengers", x = air, args = list(s.window = 7)),
    list(name = "log AirPassengers, odd n", x = air_odd,
         args = list(s.window = 13, robust = TRUE)),
    list(name = "USAccDeaths", x = datasets::USAccDeaths,
         args = list(s.window = 7, robust = TRUE)),
    list(name = "USAccDeaths", x = datasets::USAccDeaths,
         args = list(s.window = 7, inner = 3, outer = 2)),
    list(name = "generated weekly", x = weekly,
         args = list(s.window = 13, s.jump = 3, t.window = 15, l.window = 9,
                     robust = TRUE))
  )
  cases
})

case_label <- function(case) {
  args <- vapply(names(case$args), function(a) {
    paste0(a, "=", format(case$args[[a]]))
  }, "")
  paste0(case$name, " (", paste(args, collapse = ", "), ")")
}

# The rows of the Melbourne temperatures file as they stand (two calendar
# days are absent), with Date as dates; NULL when the file is not available.
melbourne_rows <- function() {
  candidates <- c(Sys.getenv("MORVEK_DATA_DIR"),
                  file.path("..", "..", "..", "shared", "data"),
                  file.path("..", "..", "shared", "data"))
  candidates <- candidates[nzchar(candidates)]
  files <- file.path(candidates, "melbourne-daily-min-temp.csv")
  file <- files[file.exists(files)][1]
  if (is.na(file)) return(NULL)
  raw <- utils::read.csv(file, stringsAsFactors = FALSE)
  raw$Date <- as.Date(raw$Date)
  raw
}

# The daily minimum temperatures of Melbourne on the calendar, with the
# absent days as NA; NULL when the file is not available.
melbourne_series <- function() {
  raw <- melbourne_rows()
  if (is.null(raw)) return(NULL)
  dates <- raw$Date
  days <- seq(min(dates), max(dates), by = "day")
  temp <- rep(NA_real_, length(days))
  temp[match(dates, days)] <- raw$Temp
  list(temp = temp, days = days)
}
