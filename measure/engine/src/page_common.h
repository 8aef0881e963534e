#pragma once
// What the page reports share: argument texts and the builders that measure() dispatches to.

#include <cstdint>
#include <string>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane::detail {

// Integer note arguments in plain decimal (never localised: they have no decimal point).
inline std::string intText(std::uint64_t value) { return std::to_string(value); }

// One builder per page: runs the page's analysis and fills title, plots and notes of `report`.
void buildFrequencyPage(Report& report, Processor& processor, const Config& config, Cancel cancel);

}  // namespace kelvane::detail
