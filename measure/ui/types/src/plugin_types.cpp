// Plug-in types by keyword, the browser search and its sort orders.
#include "sk_ui/plugin_types.h"

#include <cctype>
#include <string_view>

namespace sk_ui {

namespace {
// Byte by byte with the C library's lower-casing: only ASCII letters change.
void lowerInto(std::string& out, std::string_view text) {
    out.assign(text);
    // The cast matters: std::tolower is undefined for negative values other than EOF, which bytes
    // above 127 become where char is signed.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
}

// Lower-cased comparison of unsigned bytes without building lower-case copies.
int compareFolded(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Reading bytes as unsigned puts 0xC3, the lead byte of "Ä" in UTF-8, after "z" (0x7A); as
        // signed values such names would sort first.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // The common part is equal here, so length decides: "Comp" comes before "comp 2".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
}  // namespace

const std::vector<std::string>& PluginTypes() {
    // Rules refer to these names by text, so a type renamed here must be renamed in TypeRules()
    // too.
    static const std::vector<std::string> types = {
        "EQ",     "Dynamics", "Reverb",  "Delay",       "Modulation", "Distortion", "Filter",
        "Pitch",  "Spatial",  "Analyzer", "Restoration", "Mastering", "Tools",      "Other"};
    return types;
}

namespace detail {

// A new keyword that contains one from an earlier rule can never decide. The reverse is fine:
// "tuner" in Analyzer is tried before "tune" in Pitch, so both work.
const std::vector<TypeRule>& TypeRules() {
    // Order decides: "de-reverb" is Restoration before it can be Reverb, "tape echo" Delay
    // before it can be Distortion.
    static const std::vector<TypeRule> rules = {
        {"Analyzer", {"analy", "meter", "scope", "spectrum", "lufs", "loudness", "tuner", "correlat"}},
        {"Restoration",
         {"restor", "denois", "de-nois", "noise", "declick", "de-click", "decrackl", "dehum", "de-hum", "repair",
          "dereverb", "de-reverb"}},
        {"Reverb", {"reverb", "verb", "room", "hall", "plate", "spaces", "ambien", "convol"}},
        {"Delay", {"delay", "echo"}},
        {"Pitch", {"pitch", "tune", "auto-key", "harmoniz", "vocoder", "formant", "doubler"}},
        {"Modulation", {"chorus", "flang", "phaser", "tremolo", "vibrato", "modulat", "rotary", "ensemble"}},
        {"EQ", {"eq", "equali", "pultec", "tilt"}},
        {"Dynamics",
         {"dynamic", "comp", "limit", "gate", "expander", "de-ess", "deess", "transient", "1176", "la-2a", "la2a",
          "opto", "leveler", "maximi", "vca", "fet", "squeez"}},
        {"Distortion",
         {"distort", "satur", "drive", "tape", "tube", "amp", "fuzz", "crush", "clip", "warm", "harmonic", "exciter",
          "decapitator"}},
        {"Filter", {"filter", "wah"}},
        {"Spatial", {"spatial", "stereo", "imager", "width", "pan", "surround", "binaural", "widen", "mono"}},
        {"Mastering", {"master"}},
        {"Tools",
         {"tool", "utility", "gain", "trim", "test", "generator", "phase", "invert", "channel", "strip", "console"}},
    };
    return rules;
}

std::string MatchTypeWords(const std::string& text) {
    // Rules form the outer loop, so a word's place in the text does not count: "spectrum tape" and
    // "tape spectrum" are both Analyzer. Matches inside words count too, which makes "frequency
    // shifter" an EQ.
    for (const TypeRule& rule : TypeRules())
        for (const std::string& word : rule.keywords)
            if (text.find(word) != std::string::npos) return rule.type;
    // Reached for empty text as well, since no keyword is empty; choosing a fallback type is left
    // to the caller.
    return {};
}

}  // namespace detail

std::vector<std::string> SplitTerms(const std::string& query) {
    std::vector<std::string> terms;
    std::string folded;
    lowerInto(folded, query);
    size_t start = 0;
    while (start < folded.size()) {
        size_t end = folded.find(' ', start);
        if (end == std::string::npos) end = folded.size();
        // A leading or doubled space gives end == start and adds nothing. For " lo eq" the pieces
        // start at 0 (empty), 1 ("lo") and 4 ("eq"); start then becomes 7, past the end, and the
        // loop stops.
        if (end > start) terms.push_back(folded.substr(start, end - start));
        start = end + 1;
    }
    return terms;
}

// Terms must already be lower-case, as SplitTerms returns them, because only the entry's text is
// folded here. Their order does not matter: "eq lo" finds the same entries as "lo eq".
bool QueryMatches(const std::vector<std::string>& terms, const BrowserEntry& entry) {
    if (terms.empty()) return true;
    // A plain local: a thread-local with a destructor would keep a plug-in module that
    // searched once in memory after its host closed it.
    std::string text;
    text.reserve(entry.name.size() + entry.vendor.size() + entry.type.size() + 2);
    // The spaces keep fields apart, so "cutacme" does not match the name "Lo Cut" with the vendor
    // "Acme".
    text.append(entry.name).append(1, ' ').append(entry.vendor).append(1, ' ').append(entry.type);
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& term : terms)
        if (!term.empty() && text.find(term) == std::string::npos) return false;
    return true;
}

// Labels that differ only in case are equivalent, and the count is ignored. The strict comparison
// is what the standard sorts require.
bool GroupBefore(const BrowserGroup& a, const BrowserGroup& b) { return compareFolded(a.label, b.label) < 0; }

bool RowBefore(const BrowserRow& a, const BrowserRow& b) {
    // The vendor is consulted only when the names are equal apart from case. If both tie, neither
    // row comes first, and a stable sort keeps their order.
    if (const int byName = compareFolded(a.name, b.name); byName != 0) return byName < 0;
    return compareFolded(a.vendor, b.vendor) < 0;
}

}  // namespace sk_ui
