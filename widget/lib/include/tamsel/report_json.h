#pragma once
// The analyze reply: one compact JSON object with the report's keys in a fixed order.
#include <string>

#include "tamsel/analysis.h"

namespace tamsel {

// {"file_name":...,"integrated":...,"lra":...,"true_peak":...,"sample_peak":...,
//  "max_short_term":...,"max_momentary":...,"curve":[...],"sample_rate":...,
//  "channels":...,"duration_secs":...}; absent or non-finite values are null.
std::string report_json(const core::LoudnessReport& report);

}  // namespace tamsel
