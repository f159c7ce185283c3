// The constants of the method, each defined here and nowhere else.
#ifndef MORVEK_CONSTANTS_H
#define MORVEK_CONSTANTS_H

// Tricube cut-offs as fractions of the bandwidth: a point farther than
// kFarCutoff * h takes no part, one not farther than kNearCutoff * h weighs 1.
constexpr double kFarCutoff = 0.999;
constexpr double kNearCutoff = 0.001;
// A local linear fit is corrected only where the root spread of its positions
// exceeds this fraction of the range.
constexpr double kLinearThreshold = 0.001;
// A position (or a moving-average length) this close to a whole number is it.
constexpr double kSnapTolerance = 1e-8;

// The range of a sequence of `count` equally spaced points (a series or a cycle
// subseries), the scale of the degree-1 test: its number of points less one.
inline double sequence_range(int count) { return static_cast<double>(count) - 1.0; }

#endif
