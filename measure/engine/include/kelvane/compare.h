#pragma once
// Two reports of the same page drawn over each other, with optional level match of B onto A,
// difference plots and notes naming the largest differences.

#include <string>

#include "kelvane/report.h"

namespace kelvane {

struct CompareOptions {
    std::string nameA = "A";
    std::string nameB = "B";
    bool difference = true;   // a difference plot after each overlay
    bool levelMatch = true;   // shift B onto A where the plot allows it
    double matchLow = 200;    // Hz, level-match band
    double matchHigh = 5000;  // Hz
};

// Throws std::invalid_argument for reports of different pages or without plots.
Report compare(const Report& a, const Report& b, const CompareOptions& options);

namespace detail {
// Where a difference lies on an x axis with this label, as a number text and a unit text.
void deviationPlace(const std::string& xLabel, double x, std::string& value, std::string& unit);
}  // namespace detail

}  // namespace kelvane
