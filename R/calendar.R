# Calendar arithmetic on day numbers (days since 1970-01-01) and on the
# local clock times of date-times in their time zone.

# Days in each month of a common year.
month_lengths <- c(31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)

# The time zone of date-times; "" is the session's own.
time_zone <- function(times) {
  zone <- attr(times, "tzone")[1L]
  if (is.null(zone) || is.na(zone)) "" else zone
}

# Zones without daylight saving time or offset, whose clock is UTC's.
utc_zones <- c("UTC", "GMT", "Etc/UTC", "Etc/GMT", "UCT", "Etc/UCT", "Zulu",
               "Etc/Zulu", "GMT0", "Etc/GMT0", "Universal", "Etc/Universal")

# Local day numbers and clock times (seconds after local midnight) of
# date-times in their zone.
local_clock <- function(u, zone) {
  if (zone %in% utc_zones) {
    day <- floor(u / 86400)
    return(list(day = day, clock = u - day * 86400))
  }
  lt <- as.POSIXlt(.POSIXct(u, zone))
  day <- days_from_civil(lt$year + 1900, lt$mon + 1, lt$mday)
  list(day = day, clock = lt$hour * 3600 + lt$min * 60 + lt$sec)
}

# Day numbers of the months, on `day` or the month's last day if shorter.
month_days <- function(months, day) {
  first <- month_start(months)
  pmin(first + day - 1, month_start(months + 1) - 1)
}

# Date-times of the local dates at a clock time in a zone. A clock time that
# the zone skips on that date (a DST change) has no date-time.
local_times <- function(days, clock, zone) {
  text <- paste(format(.Date(days)), clock_text(clock))
  out <- as.double(as.POSIXct(text, tz = zone, format = "%Y-%m-%d %H:%M:%OS"))
  back <- local_clock(out, zone)
  bad <- which(is.na(out) | back$day != days | abs(back$clock - clock) > 1e-3)
  if (length(bad)) {
    stop(sprintf(paste("the grid of local days has no time on %s: %s does not",
                       "exist there in time zone %s"), format(.Date(days[bad[1L]])),
                 clock_text(clock), if (nzchar(zone)) zone else "(local)"),
         call. = FALSE)
  }
  out
}

# "hh:mm:ss" of seconds after midnight.
clock_text <- function(clock) {
  sprintf("%02d:%02d:%s", clock %/% 3600, (clock %% 3600) %/% 60,
          formatC(clock %% 60, width = 2, flag = "0", format = "fg", digits = 8))
}

# The year and the fraction of it (in years of 365.25 days) of a local day
# number and a fraction of the day.
year_fraction <- function(day, part) {
  year <- civil_from_days(day)$year
  year + (day - days_from_civil(year, 1, 1) + part) / 365.25
}

# Day 0 of the count (1970-01-01) was a Thursday.
weekday_names <- c("Thursday", "Friday", "Saturday", "Sunday", "Monday",
                   "Tuesday", "Wednesday")

# Year, month and day of day numbers, and back, in the Gregorian calendar
# (by its 400-year cycle of 146097 days, whose years start on 1 March so
# that a leap day ends them); whole-vector arithmetic, for any day number.
civil_from_days <- function(z) {
  z <- z + 719468
  era <- floor(z / 146097)
  doe <- z - era * 146097
  yoe <- (doe - doe %/% 1460 + doe %/% 36524 - doe %/% 146096) %/% 365
  doy <- doe - (365 * yoe + yoe %/% 4 - yoe %/% 100)
  mp <- (5 * doy + 2) %/% 153
  day <- doy - (153 * mp + 2) %/% 5 + 1
  month <- mp + ifelse(mp < 10, 3, -9)
  list(year = yoe + era * 400 + (month <= 2), month = month, day = day)
}

days_from_civil <- function(year, month, day) {
  year <- year - (month <= 2)
  era <- floor(year / 400)
  yoe <- year - era * 400
  doy <- (153 * (month + ifelse(month > 2, -3, 9)) + 2) %/% 5 + day - 1
  era * 146097 + yoe * 365 + yoe %/% 4 - yoe %/% 100 + doy - 719468
}

# The day number of the first day of months numbered year * 12 + month - 1.
month_start <- function(months) {
  days_from_civil(months %/% 12, months %% 12 + 1, 1)
}
