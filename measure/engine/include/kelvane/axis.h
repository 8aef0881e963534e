#pragma once
#include "kelvane/report.h"

namespace kelvane::detail {

// Sets the plot's x and y ranges from the finite points of all its series: the x range is the
// data's extent, the y range spans at least minimumSpan and is widened by margin x span.
void autoRange(Plot& plot, double minimumSpan, double margin);

}  // namespace kelvane::detail
