// Argument checks shared by the operations. Each raises one fixed message
// through Rcpp::stop, before the caller allocates anything.
#ifndef MORVEK_CHECKS_H
#define MORVEK_CHECKS_H

#include <Rcpp.h>

// The length of a series as the int that positions and indexes are held in;
// a longer vector is refused rather than miscounted.
int series_length(const Rcpp::NumericVector& y);

// When use_rw is true, rw must cover every position of y; a longer rw is fine.
void check_rw_covers(bool use_rw, const Rcpp::NumericVector& rw, R_xlen_t n);

// A negative span cannot size a window.
void check_span(int span);

void check_period(double period);

// Refuses a period and anchors whose cycle offsets would leave the int range,
// where the subseries searches could neither be represented nor end. Every
// caller of make_subseries passes through it first.
void check_offsets(int n, double period, double lowest_start, double highest_start);

// An infinite period has no positions beyond its anchor: the largest finite
// period gives the same subseries (only the anchor itself, when inside).
double finite_period(double period);

#endif
