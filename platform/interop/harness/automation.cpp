/*
 * Turns automation files and PARAM=VALUE settings into checked numbers. Both parsers pass their
 * values through parseValue, which rests on parseNumber, so a file and a setting take the same
 * spelling and range. Points are gathered in a local list and reach the caller only when the whole
 * text was good.
 */
#include "automation.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace interop {

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars takes no leading blank or plus sign; comparing ptr with end also refuses a tail,
    // as in "0.5x".
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

namespace {

bool parseValue(const std::string& text, double& value, std::string& why) {
    if (!parseNumber(text, value)) {
        why = "value '" + text + "' is not a number";
        return false;
    }
    // Written as a negated test so that NaN, which from_chars reads from "nan", is refused too.
    if (!(value >= 0 && value <= 1)) {
        why = "value " + text + " is outside 0..1 (values are normalised)";
        return false;
    }
    return true;
}

}  // namespace

bool parseAutomation(const std::string& text, const std::string& fileName, std::vector<AutomationPoint>& out,
                     std::string& error) {
    std::vector<AutomationPoint> points;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        if (w.size() != 3) {
            error = where + "expected SAMPLE PARAM VALUE, found " + std::to_string(w.size()) + " fields";
            return false;
        }
        AutomationPoint p;
        double sample = 0;
        // A fraction does not survive the round trip: 48.5 becomes 48 and differs, while "1e3"
        // passes as 1000.
        if (!parseNumber(w[0], sample) || sample < 0 || sample != double(int64_t(sample))) {
            error = where + "sample '" + w[0] + "' is not a whole number of samples from 0";
            return false;
        }
        p.sample = int64_t(sample);
        p.param = w[1];
        std::string why;
        if (!parseValue(w[2], p.value, why)) {
            error = where + why;
            return false;
        }
        points.push_back(std::move(p));
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.sample < b.sample; });
    out = std::move(points);
    return true;
}

bool parseSetting(const std::string& arg, std::string& param, double& value, std::string& error) {
    // Splitting at the last '=' lets a name contain one: "a=b=0.5" gives "a=b" and 0.5.
    const auto eq = arg.rfind('=');
    if (eq == std::string::npos || eq == 0) {
        error = "'" + arg + "' is not PARAM=VALUE";
        return false;
    }
    std::string why;
    if (!parseValue(arg.substr(eq + 1), value, why)) {
        error = "'" + arg + "': " + why;
        return false;
    }
    param = arg.substr(0, eq);
    return true;
}

}  // namespace interop
