/*
 * Builds the reply by appending keys and values to one string, without a JSON tree, so the order
 * of the statements is the order of the keys. Text and floating-point values go through the json::
 * writers, which take care of escapes and nulls.
 */
#include "tamsel/report_json.h"

#include <charconv>

#include "tamsel/json_text.h"

namespace tamsel {

std::string report_json(const core::LoudnessReport& r) {
    std::string out;
    // Only a size hint: 1000 curve points reserve 256 + 12000 = 12256 bytes, and longer text still
    // grows the string.
    out.reserve(256 + r.curve.size() * 12);
    out += "{\"file_name\":";
    json::append_string(out, r.file_name);
    out += ",\"integrated\":";
    json::append_optional(out, r.integrated);
    out += ",\"lra\":";
    json::append_optional(out, r.lra);
    out += ",\"true_peak\":";
    json::append_optional(out, r.true_peak);
    out += ",\"sample_peak\":";
    json::append_optional(out, r.sample_peak);
    out += ",\"max_short_term\":";
    json::append_optional(out, r.max_short_term);
    out += ",\"max_momentary\":";
    json::append_optional(out, r.max_momentary);
    out += ",\"curve\":[";
    for (std::size_t i = 0; i < r.curve.size(); ++i) {
        if (i) out += ',';
        // Float precision matters here: 0.1f gives 0.1, where append_double would give
        // 0.10000000149011612.
        json::append_float(out, r.curve[i]);
    }
    out += "],\"sample_rate\":";
    out += std::to_string(r.sample_rate);
    out += ",\"channels\":";
    out += std::to_string(r.channels);
    out += ",\"duration_secs\":";
    json::append_double(out, r.duration_secs);
    out += '}';
    return out;
}

}  // namespace tamsel
