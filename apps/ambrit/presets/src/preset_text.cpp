/*
 * Turns presets and listening filters into text and back. presetToText writes a magic line and
 * then one "key=value" line per item; presetFromText walks the lines into a fresh record, skips
 * keys it does not know and hands the record over at the end. Line order matters for banks, since
 * each bankfile line joins the bank line before it. Numbers go through the ctext helpers or a
 * stream with the classic locale, so a process locale with a decimal comma changes nothing.
 */
#include "ambrit/preset_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

#include "kv/sys.h"

namespace kelvane {

namespace ctext {

// std::to_chars ignores the locale. At 17 digits the longest result, such as
// "-1.7976931348623157e+308", has 24 characters, well within the buffer.
std::string formatDouble(double v, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

namespace {
// The six characters std::isspace accepts in the C locale, spelled out so that the process locale
// has no say.
bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

double leadingNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    bool negative = false;
    // The sign is taken here because std::from_chars does not accept a leading plus.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    double v = 0.0;
    std::from_chars_result r{};
    // std::from_chars wants hex digits without their prefix, so "0x10" is read from the "1" and
    // gives 16. A bare "0x" is too short for this branch and reads as the plain 0.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))
        r = std::from_chars(first + 2, last, v, std::chars_format::hex);
    else
        r = std::from_chars(first, last, v, std::chars_format::general);
    // Out of range (1e999) and "inf" or "nan" all count as no number.
    if (r.ec != std::errc() || !std::isfinite(v)) return 0.0;
    return negative ? -v : v;
}

int leadingInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    // Digits too many for a long long saturate here by sign; a value such as 99999999999999 still
    // fits and is cut to INT_MAX by the clamp below.
    if (r.ec == std::errc::result_out_of_range) return negative ? INT_MIN : INT_MAX;
    if (r.ec != std::errc()) return 0;
    if (negative) v = -v;
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace ctext

namespace {

constexpr std::string_view kMagic = "kelvane-ambrit-preset";

std::istringstream cStream(std::string_view s) {
    // The stream owns a copy of the text, so the view need not outlive it.
    std::istringstream in{std::string(s)};
    in.imbue(std::locale::classic());
    return in;
}

const char* basisName(int basis) {
    return basis == 1 ? "short-term" : basis == 2 ? "momentary" : "integrated";
}

// "number|path": false when there is no bar.
bool numberAndPath(std::string_view value, double& number, std::string& path) {
    // The first bar splits, so the path may hold more of them: "1.5|/m/a|b.wav" gives 1.5 and
    // "/m/a|b.wav".
    const auto bar = value.find('|');
    if (bar == std::string_view::npos) return false;
    number = ctext::leadingNumber(value.substr(0, bar));
    path = std::string(value.substr(bar + 1));
    return true;
}

}  // namespace

bool PresetData::operator==(const PresetData& o) const {
    // Comparing bytes makes a NaN equal to an identical NaN and tells 0.0 from -0.0, unlike the ==
    // used for the two maps.
    auto sameBits = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a == o.a && folder == o.folder && b == o.b && files == o.files && banks == o.banks &&
           activeBank == o.activeBank && activeBankGiven == o.activeBankGiven && offsets == o.offsets &&
           std::equal(cues, cues + 4, o.cues, sameBits) && matching == o.matching && basis == o.basis &&
           sameBits(trimA, o.trimA) && sameBits(trimB, o.trimB) && fileTrims == o.fileTrims &&
           referencing == o.referencing && hasFilter == o.hasFilter && filter == o.filter;
}

std::string presetToText(const PresetData& p) {
    // 17 significant digits are enough for a double to read back exactly.
    auto num = [](double v) { return ctext::formatDouble(v, 17); };
    std::string t = "kelvane-ambrit-preset 1\n";
    t += "a=" + p.a + "\n";
    t += "folder=" + p.folder + "\n";
    t += "b=" + p.b + "\n";
    for (const auto& f : p.files) t += "file=" + f + "\n";
    for (const auto& [path, s] : p.offsets) t += "offset=" + num(s) + "|" + path + "\n";
    for (const auto& [path, db] : p.fileTrims) t += "filetrim=" + num(db) + "|" + path + "\n";
    for (const auto& bank : p.banks) {
        t += "bank=" + bank.name + "\n";
        for (const auto& f : bank.files) t += "bankfile=" + f + "\n";
    }
    // Written even for -1, because the mere presence of this line sets activeBankGiven on reading
    // and so keeps an empty bank list empty.
    t += "activebank=" + std::to_string(p.activeBank) + "\n";
    t += "cues=" + num(p.cues[0]) + " " + num(p.cues[1]) + " " + num(p.cues[2]) + " " + num(p.cues[3]) + "\n";
    t += "trim=" + num(p.trimA) + " " + num(p.trimB) + "\n";
    t += std::string("matching=") + (p.matching ? "1" : "0") + "\n";
    t += std::string("basis=") + basisName(p.basis) + "\n";
    t += std::string("mode=") + (p.referencing ? "referencing" : "revisions") + "\n";
    if (p.hasFilter) t += "filter=" + filterToText(p.filter) + "\n";
    return t;
}

bool presetFromText(std::string_view text, PresetData& preset) {
    std::size_t pos = 0;
    // Yields lines without their '\n'. A last line without a break still counts, and a break at
    // the very end adds no empty line.
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        const auto end = text.find('\n', pos);
        line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line.empty() || line.substr(0, kMagic.size()) != kMagic) return false;
    PresetData p;
    while (nextLine(line)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first '=' splits, so "file=/m/a=b.wav" keeps "/m/a=b.wav" as its value.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "a") p.a = value;
        else if (key == "folder") p.folder = value;
        else if (key == "b") p.b = value;
        else if (key == "file") {
            if (!value.empty()) p.files.emplace_back(value);
        } else if (key == "offset" || key == "filetrim") {
            double number = 0;
            std::string path;
            // When a path comes twice the later line wins; a value without a bar is skipped.
            if (numberAndPath(value, number, path)) (key == "offset" ? p.offsets : p.fileTrims)[path] = number;
        } else if (key == "bank") {
            p.banks.push_back(Bank{std::string(value), {}});
        } else if (key == "bankfile") {
            // A bankfile line ahead of the first bank line has no owner and is dropped.
            if (!value.empty() && !p.banks.empty()) p.banks.back().files.emplace_back(value);
        } else if (key == "activebank") {
            // Kept unchecked for now, since bank lines may still follow.
            p.activeBank = ctext::leadingInt(value);
            p.activeBankGiven = true;
        } else if (key == "cues") {
            auto in = cStream(value);
            for (double& c : p.cues) {
                double v = 0;
                // After one failed read the stream stays failed, so that cue and those after it
                // become unset: "1.5 x 3 4" gives 1.5, -1, -1, -1.
                c = (in >> v) ? v : -1.0;
            }
        } else if (key == "trim") {
            auto in = cStream(value);
            double x = 0, y = 0;
            // Both trims or neither: "trim=2.5" sets both to 0.
            if (in >> x >> y) p.trimA = x, p.trimB = y;
            else p.trimA = p.trimB = 0.0;
        } else if (key == "matching") {
            p.matching = value != "0";
        } else if (key == "basis") {
            p.basis = value == "short-term" ? 1 : value == "momentary" ? 2 : 0;
        } else if (key == "mode") {
            p.referencing = value == "referencing";
        } else if (key == "filter") {
            // A rejected filter line leaves hasFilter false, and applyPreset then uses the default
            // filter.
            p.hasFilter = filterFromText(value, p.filter);
        }
    }
    // With two banks the valid indices are 0 and 1, so "activebank=2" falls back to none.
    if (p.activeBank < -1 || p.activeBank >= int(p.banks.size())) p.activeBank = -1;
    preset = std::move(p);
    return true;
}

std::string filterToText(const ListenFilter& f) {
    std::string t = std::to_string(f.type) + " " + std::to_string(f.band) + " " + std::to_string(f.slope) + " " +
                    ctext::formatDouble(f.centre, 10);
    for (double e : f.edges) t += " " + ctext::formatDouble(e, 10);
    return t;
}

// Reads type, band, slope, centre and five edges in the order filterToText writes them. The first
// four are pulled into range, while edges out of order reject the whole text.
bool filterFromText(std::string_view text, ListenFilter& filter) {
    auto in = cStream(text);
    ListenFilter f;
    if (!(in >> f.type >> f.band >> f.slope >> f.centre)) return false;
    for (double& e : f.edges)
        if (!(in >> e)) return false;
    f.type = std::clamp(f.type, 0, 3);
    f.band = std::clamp(f.band, -1, 5);
    // Snaps to 12, 24, 36 or 48: 12 or less gives 12, 20 gives 24, 30 gives 36 and anything above
    // 36 gives 48.
    f.slope = f.slope < 13 ? 12 : f.slope <= 24 ? 24 : f.slope <= 36 ? 36 : 48;
    f.centre = std::clamp(f.centre, 20.0, 20000.0);
    // Equal neighbours fail too, and the negated test would also turn away a NaN.
    for (int i = 0; i < 4; ++i)
        if (!(f.edges[i] < f.edges[i + 1])) return false;
    filter = f;
    return true;
}

bool loadPresetFile(const std::string& path, PresetData& preset) {
    // Binary mode keeps the bytes as stored; presetFromText removes the '\r' of CRLF lines itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    return presetFromText(text, preset);
}

bool savePresetFile(const std::string& path, const PresetData& preset) {
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string error;
    return kv::sys::writeFileAtomically(path, presetToText(preset), error);
}

}  // namespace kelvane
