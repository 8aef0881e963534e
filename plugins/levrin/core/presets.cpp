/*
 * Holds the role tables and derives a role, or a shared-source id, from track names. match
 * normalises a name, splits it into words, takes the first rule that hits and then refines bass,
 * kick and snare to a single microphone or signal. SameSource uses the same normalisation but
 * drops signal words, so that recordings of one source end up with equal keys. Roles are plain
 * indices into the main table, and the other tables and the code here repeat them as literals.
 */
#include "presets.h"

#include <algorithm>
#include <cstring>

namespace levrin {

// The position of a row is its role number, so inserting or moving rows would shift the meaning of
// the pair table, the menu, the bus test and the numbers in match. The names matter too, since
// roleIndex finds a rule's role by exact text. The last column indexes groupNames, with 0 for no
// group.
const std::array<Presets::Role, Presets::kRoles> Presets::roles = {{
    {"Select Source...", -30, -20, 0},   {"Generic Instrument", -30, -20, 0},
    {"Kick", -25, -5, 0},                {"Snare", -27, -5, 0},
    {"Toms", -27, -5, 0},                {"Hi-Hat", -37, -20, 0},
    {"Overheads", -37, -20, 0},          {"Room Mics", -44, -30, 0},
    {"Percussion", -42, -25, 0},         {"Bass Sum", -23, -4, 0},
    {"Electric Guitar", -30, -20, 1},    {"Acoustic Guitar", -33, -20, 1},
    {"Piano / Keys", -33, -20, 2},       {"Synth Pad", -29, -20, 2},
    {"Synth Lead", -25, -15, 0},         {"Strings", -30, -20, 6},
    {"Brass", -27, -15, 4},              {"Lead Vocal", -21, -10, 0},
    {"Doubled Lead Vocal", -26, -15, 0}, {"Background Vocal", -28, -15, 3},
    {"Reverb / Delay Return", -35, -25, 0}, {"Drum Bus", -23, -4, 0},
    {"Instrument Bus", -18, -8, 0},      {"Vocal Bus", -19, -8, 0},
    {"Master Bus", -14, -3, 0},          {"Claps", -34, -15, 5},
    {"Low Percussion", -37, -20, 0},     {"Lead Vocal Rock/Dance", -26, -15, 0},
    {"Bass Heavy Low End", -34, -15, 0}, {"Solo Up Front", -21, -10, 0},
    {"Solo", -25, -15, 0},               {"Guitar Bus", -25, -15, 0},
    {"Keys Bus", -33, -20, 0},           {"Background Vocal Bus", -26, -15, 0},
    {"Brass Bus", -22, -10, 0},          {"Guitar Solo", -25, -15, 0},
    {"Acoustic Guitar Bus", -27, -17, 0}, {"Bass DI", -28, -9, 0},
    {"Bass Amp", -28, -9, 0},            {"Kick In", -30, -10, 0},
    {"Kick Out", -30, -10, 0},           {"Snare Top", -29, -7, 0},
    {"Snare Bottom", -36, -14, 0},
}};

const std::array<const char*, 7> Presets::groupNames = {"",       "Guitars", "Keys",   "Background Vocals",
                                                        "Horns",  "Claps",   "Strings"};

// Each entry is the parent role followed by its two signals: 9 is Bass Sum, with 37 Bass DI and 38
// Bass Amp.
const std::array<Presets::Pair, 3> Presets::pairs = {{{9, 37, 38}, {2, 39, 40}, {3, 41, 42}}};
// Indexed by role minus 37: role 40, Kick Out, reads entry 3 and gets pair 1, the kick.
const std::array<int32_t, 6> Presets::pairOfMic = {0, 0, 1, 1, 2, 2};

// Each of the 43 roles appears once; the nine entries of -1 are not roles but breaks between
// blocks.
const std::array<int32_t, 52> Presets::menuOrder = {
    0,  1,  -1, 2,  39, 40, 3,  41, 42, 4,  5,  6,  7,  21, -1, 8,  26, 25, -1, 9,  37, 38, 28, -1, 10, 11,
    35, 31, 36, -1, 12, 13, 14, 32, -1, 15, 16, 34, -1, 30, 29, -1, 17, 27, 18, 19, 33, 23, -1, 22, 20, 24};

// The registry leaves these roles out of its pink-noise track list and does not add the DCA level
// to them.
bool Presets::isBusRole(int role) {
    switch (role) {
        case 21: case 22: case 23: case 24: case 31: case 32: case 33: case 34: case 36: return true;
        default: return false;
    }
}

const Presets::Role& Presets::roleOrNone(int role) {
    return roles[(role < 0 || role >= kRoles) ? 0 : role];
}

#include "rules.inc"

namespace {

// These tests know ASCII alone and do not depend on the locale. Taking unsigned char keeps UTF-8
// bytes from turning negative.
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return IsLower(c) || IsUpper(c); }
// Bytes of multi-byte UTF-8 letters belong to words too.
bool IsWordByte(unsigned char c) { return IsLetter(c) || IsDigit(c) || c >= 0x80; }

template <typename List>
bool Contains(const List& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool AnyWordIn(const std::vector<std::string>& words, const std::vector<std::string>& list) {
    for (const std::string& w : words)
        if (Contains(list, w)) return true;
    return false;
}

// The words of the name as split, without the digit-stripped extras words() appends.
std::vector<std::string> BaseWords(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (unsigned char c : s) {
        if (IsWordByte(c)) {
            cur.push_back(static_cast<char>(c));
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            // A moved-from string has unspecified contents, so it is cleared before the next word
            // is built.
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// One of the transliterations of a two-byte letter after 0xC3, or nullptr.
const char* Transliterate(unsigned char b) {
    // Capitals and small letters both map to lower case, because the later ASCII lowering does not
    // reach these bytes. Umlauts become two letters, as in German spelling without them.
    switch (b) {
        case 0x80: case 0x81: case 0x82: case 0xA0: case 0xA1: case 0xA2: return "a";
        case 0x84: case 0xA4: return "ae";
        case 0x87: case 0xA7: return "c";
        case 0x88: case 0x89: case 0x8A: case 0xA8: case 0xA9: case 0xAA: return "e";
        case 0x8C: case 0x8D: case 0x8E: case 0xAC: case 0xAD: case 0xAE: return "i";
        case 0x91: case 0xB1: return "n";
        case 0x92: case 0x93: case 0x94: case 0xB2: case 0xB3: case 0xB4: return "o";
        case 0x96: case 0xB6: return "oe";
        case 0x99: case 0x9A: case 0x9B: case 0xB9: case 0xBA: case 0xBB: return "u";
        case 0x9C: case 0xBC: return "ue";
        case 0x9F: return "ss";
        default: return nullptr;
    }
}

}  // namespace

// Built on first use and then shared. The order of the list is its priority, as match stops at the
// first hit.
const std::vector<SourceMatcher::Rule>& SourceMatcher::rules() {
    static const std::vector<Rule> built = BuildRules();
    return built;
}

// The comparison is exact and case-sensitive; null or an unknown name gives -1.
int SourceMatcher::roleIndex(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < Presets::kRoles; ++i)
        if (std::strcmp(Presets::roles[i].name, name) == 0) return i;
    return -1;
}

// Works in two passes, because word breaks are found from capitals and the second pass removes
// those. The first inserts spaces, the second spells out accented letters and lowers the rest.
std::string SourceMatcher::normalise(std::string_view name) {
    std::string split;
    split.reserve(name.size() + 8);
    for (size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (i > 0) {
            const auto c = static_cast<unsigned char>(name[i - 1]);
            // A digit after a letter does not split, but a letter after a digit does: "Kick2In"
            // becomes "kick2 in".
            bool space = (IsLower(c) && IsUpper(b)) || (IsDigit(c) && IsLetter(b));
            // The last capital of a run opens a new word if a small letter follows: "GTRLead"
            // becomes "gtr lead". Two further capitals must come before it, so "ABox" stays whole.
            if (!space && IsUpper(c) && IsUpper(b) && i + 1 < name.size() && i != 1 && i >= 2 &&
                IsLower(static_cast<unsigned char>(name[i + 1])) && IsUpper(static_cast<unsigned char>(name[i - 2])))
                space = true;
            if (space) split.push_back(' ');
        }
        split.push_back(static_cast<char>(b));
    }
    std::string out;
    out.reserve(split.size() + 8);
    for (size_t i = 0; i < split.size(); ++i) {
        const auto b = static_cast<unsigned char>(split[i]);
        // A letter without a transliteration falls through and keeps its bytes, which still count
        // as word bytes.
        if (b == 0xC3 && i + 1 < split.size()) {
            if (const char* t = Transliterate(static_cast<unsigned char>(split[i + 1]))) {
                out += t;
                ++i;
                continue;
            }
        }
        if (b == 0xCC) {
            // A combining mark: dropped, a diaeresis spelled out after a, o or u.
            if (i + 1 < split.size()) {
                // The output is already lower case here, so a capital U with a combining diaeresis
                // also gives "ue", the same as the single-character form.
                if (static_cast<unsigned char>(split[i + 1]) == 0x88 && !out.empty() &&
                    (out.back() == 'a' || out.back() == 'o' || out.back() == 'u'))
                    out.push_back('e');
                ++i;
            }
            continue;
        }
        out.push_back(IsUpper(b) ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
    }
    return out;
}

std::vector<std::string> SourceMatcher::words(const std::string& normalised) {
    std::vector<std::string> w = BaseWords(normalised);
    // The count is fixed before the loop because stripped forms are appended to the same list.
    // "gtr2" adds "gtr", while "808" would become empty and adds nothing. Appending at the end
    // keeps the name's first word at index 0, which match relies on.
    const size_t n = w.size();
    for (size_t i = 0; i < n; ++i) {
        std::string stripped = w[i];
        while (!stripped.empty() && IsDigit(static_cast<unsigned char>(stripped.back()))) stripped.pop_back();
        if (!stripped.empty() && stripped != w[i]) w.push_back(std::move(stripped));
    }
    return w;
}

// Whole words are tried against the list first; the two fragments then catch longer or
// run-together forms such as "doubled".
bool SourceMatcher::isDouble(const std::vector<std::string>& words, const std::string& normalised) {
    return AnyWordIn(words, kDoubling) || normalised.find("doubl") != std::string::npos ||
           normalised.find("dopplung") != std::string::npos;
}

int SourceMatcher::bassSignal(const std::vector<std::string>& words, const std::string& s, int role) {
    // Words are checked in name order, so the first that names a signal decides. The substring
    // tests afterwards serve names in which the bass and its signal are written together, and with
    // no hit the role passes through.
    for (const std::string& w : words) {
        if (Contains(kDi, w)) return 37;
        if (Contains(kAmp, w)) return 38;
    }
    if (s.find("bassdi") != std::string::npos || s.find("bass di") != std::string::npos) return 37;
    if (s.find("bassamp") != std::string::npos || s.find("bass amp") != std::string::npos) return 38;
    return role;
}

int SourceMatcher::drumSignal(const std::vector<std::string>& words, int role, int roleA, int roleB,
                              const std::vector<std::string>& listA, const std::vector<std::string>& listB) {
    // The earliest word found in either list decides; within one word listA goes first.
    for (const std::string& w : words) {
        if (Contains(listA, w)) return roleA;
        if (Contains(listB, w)) return roleB;
    }
    return role;
}

int SourceMatcher::match(std::string_view name) {
    const std::string s = normalise(name);
    const std::vector<std::string> w = words(s);
    if (w.empty()) return -1;
    const std::string& first = w[0];
    // A name that begins with "fx", alone or with a number as in "fx2", is a return whatever
    // follows, so this comes ahead of the rules.
    if (first.size() >= 2 && first.compare(0, 2, "fx") == 0 &&
        std::all_of(first.begin() + 2, first.end(), [](char c) { return IsDigit(static_cast<unsigned char>(c)); }))
        return 20;

    // t is s with each run of separators reduced to one space: "lead--vox_" becomes "lead vox ".
    // Leading separators vanish, a trailing run leaves a space. Phrases are looked up in both, so
    // punctuation between words does not hide them.
    std::string t;
    t.reserve(s.size());
    bool gap = false;
    for (unsigned char c : s) {
        if (IsWordByte(c)) {
            if (gap && !t.empty()) t.push_back(' ');
            gap = false;
            t.push_back(static_cast<char>(c));
        } else {
            gap = true;
        }
    }
    if (gap && !t.empty()) t.push_back(' ');

    int r = -1;
    // Phrases may match inside a word, the rule's words must match whole. The first rule that hits
    // ends the search, even if its role name is not in the table and r stays -1.
    for (const Rule& rule : rules()) {
        bool hit = false;
        for (const std::string& p : rule.phrases)
            if (s.find(p) != std::string::npos || t.find(p) != std::string::npos) {
                hit = true;
                break;
            }
        if (!hit) hit = AnyWordIn(w, rule.words);
        if (hit) {
            r = roleIndex(rule.role.c_str());
            break;
        }
    }
    // Doubling is considered for unrecognised names and for role 17, Lead Vocal. A name recognised
    // as something else keeps its role.
    if ((r == -1 || r == 17) && isDouble(w, s)) return 18;
    // Only the general bass, kick and snare roles are refined; each helper returns r when the name
    // tells no signal.
    if (r == 9) return bassSignal(w, s, r);
    if (r == 2) return drumSignal(w, r, 39, 40, kKickIn, kKickOut);
    if (r == 3) return drumSignal(w, r, 41, 42, kSnareTop, kSnareBottom);
    return r;
}

bool SameSource::isSignalWord(std::string_view word) { return Contains(kSignalWords, word); }

SameSource::Key SameSource::keyOf(std::string_view name) {
    Key k;
    // BaseWords is used here rather than words(), so numbers stay attached and "gtr1" and "gtr2"
    // keep different keys.
    for (const std::string& w : BaseWords(SourceMatcher::normalise(name))) {
        if (isSignalWord(w)) {
            k.signal = true;
            continue;
        }
        if (!k.key.empty()) k.key.push_back(' ');
        k.key += w;
    }
    return k;
}

namespace {

// The bass family includes its sum role 9, whereas Kick and Snare themselves, 2 and 3, belong to
// none.
int MicFamily(int role) {
    if (role == 9 || role == 37 || role == 38) return 1;
    if (role == 39 || role == 40) return 2;
    if (role == 41 || role == 42) return 3;
    return 0;
}

}  // namespace

std::vector<int> SameSource::ids(const std::vector<std::string>& names, const std::vector<int>& roles) {
    const size_t n = std::min(names.size(), roles.size());
    // Id 0 means no partner. Names beyond the shorter list have no role to compare and keep it.
    std::vector<int> id(names.size(), 0);
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = keyOf(names[i]);
    int next = 1;
    for (size_t i = 1; i < n; ++i) {
        for (size_t e = 0; e < i; ++e) {
            bool same;
            // Two different roles of one family belong together whatever the names say. Otherwise
            // the keys must be equal and not empty, and one name must have held a signal word, so
            // two tracks that merely share a name are not joined.
            if (roles[e] != roles[i] && MicFamily(roles[e]) != 0 && MicFamily(roles[e]) == MicFamily(roles[i]))
                same = true;
            else
                same = !keys[e].key.empty() && keys[e].key == keys[i].key && (keys[e].signal || keys[i].signal);
            if (!same) continue;
            if (id[e] == 0) {
                if (id[i] == 0) id[i] = next++;
                id[e] = id[i];
            } else if (id[i] == 0) {
                id[i] = id[e];
            } else if (id[i] != id[e]) {
                // Track i links two groups, so one id is rewritten into the other throughout. The
                // old id is copied first because the loop overwrites id[i] itself. Merging can
                // leave gaps in the numbering.
                const int from = id[i];
                for (int& x : id)
                    if (x == from) x = id[e];
            }
        }
    }
    return id;
}

}  // namespace levrin
