/*
 * Turns track names into sources and groups them, so that tracks of one instrument or drum end up
 * together. Normalise flattens a name to lower-case ASCII, Guess matches its words against the
 * drum rules and the family table, and GroupTracks gathers equal keys into groups and derives
 * per-track hints for the alignment job. No state is kept between calls. Matching depends on the
 * order of the tests, since the first rule that fits usually decides, so a new word can change
 * names that matched a later rule before.
 */
#include "phase/names.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace phase::names {

namespace {

// These are plain ASCII tests that ignore the locale. The bytes of multi-byte UTF-8 characters lie
// above 0x7F and count as neither letter nor digit.
bool Lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool Upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool Letter(unsigned char c) { return Lower(c) || Upper(c); }
bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

using List = std::initializer_list<const char*>;

// The family table, in the order families are tried after the drum rules (bass first).
struct Family {
    int32_t role;
    const char* key;
    const char* label;
    int32_t order;
    List words;
};

// Index 0 must stay bass, because Guess tests it alone before the drum rules and loops over 1 to 6
// afterwards. A name with words from two families goes to the earlier row: "Guitar Synth" becomes
// a guitar with the key "guitar synth".
const Family kFams[7] = {
    {Bass, "bass", "BASS", 10,
     {"bass", "bs", "bassdi", "basssynth", "synthbass", "subbass", "kontrabass", "upright", "ebass", "bassamp",
      "bassgtr"}},
    {Guitar, "guitar", "GUITAR", 11,
     {"gtr", "gtrs", "guitar", "guitars", "git", "gitarre", "gitarren", "eg", "ag", "egtr", "agtr", "acoustic",
      "akustik", "elec", "electric"}},
    {Vocals, "vocals", "VOCALS", 13,
     {"vox", "vocal", "vocals", "voc", "vcl", "vo", "gesang", "stimme", "voice", "sing", "singer"}},
    {Keys, "keys", "KEYS", 12,
     {"piano", "pno", "pn", "keys", "key", "rhodes", "wurli", "wurlitzer", "organ", "orgel", "hammond", "leslie",
      "klavier", "fluegel", "flugel", "epiano", "ep", "clav", "synth", "synths"}},
    {Strings, "strings", "STRINGS", 14,
     {"strings", "str", "violin", "vln", "viola", "vla", "cello", "vc", "geige", "streicher", "harp", "harfe"}},
    {Brass, "brass", "BRASS", 15,
     {"sax", "saxophone", "tenor", "alto", "bari", "trumpet", "trp", "tpt", "trompete", "trombone", "tbn", "posaune",
      "horn", "horns", "brass", "blaeser", "flute", "fl", "floete", "clarinet", "klarinette"}},
    {Perc, "perc", "PERC", 16,
     {"perc", "percussion", "conga", "congas", "bongo", "bongos", "shaker", "tamb", "tambourine", "tamburin", "cajon",
      "cowbell", "clap", "claps", "timbales", "djembe"}},
};

// Rest drops these words, so "Guitar DI" and "Guitar Amp" share the key "guitar". Model names are
// listed in pieces because Normalise separates letters from digits: "SM57" arrives as "sm" and
// "57".
const char* const kSignal[] = {
    "di", "dry", "direct", "direkt", "line", "clean", "amp", "amped", "cab", "box", "speaker", "mic", "mik",
    "mikro", "in", "out", "inside", "outside", "top", "bottom", "bot", "btm", "unten", "oben", "close", "far",
    "near", "nah", "fern", "front", "back", "rear", "sm", "57", "421", "md", "e", "906", "u", "47", "67", "87",
    "c", "414", "km", "184", "ribbon", "dyn", "dynamic", "cond", "condenser", "fet", "tube", "svt", "ampeg",
    "reamp", "re", "verstaerker", "port", "reso", "sub", "up", "under", "t", "b", "dist", "room", "amb",
};

bool InList(const std::string& w, List list) {
    for (const char* e : list)
        if (w == e) return true;
    return false;
}

std::string UpperCase(std::string s) {
    for (char& c : s)
        if (Lower(static_cast<unsigned char>(c))) c = char(c - 'a' + 'A');
    return s;
}

// The role is used directly as an index, so it must lie in 0 to 6 and the rows must follow the
// role values; family roles go through FamilyResult. The order column leaves 4 to 6 free for
// numbered toms, which Guess fills in.
void SetRole(Source& s, int32_t role) {
    static const struct {
        const char* key;
        const char* label;
        int32_t order;
    } kDrums[7] = {{"", "", 0},          {"kick", "KICK", 1},       {"snare", "SNARE", 2}, {"toms", "TOMS", 3},
                   {"hihat", "HI-HAT", 9}, {"overheads", "OVERHEADS", 8}, {"room", "ROOM", 7}};
    s.role = role;
    s.key = kDrums[role].key;
    s.label = kDrums[role].label;
    s.order = kDrums[role].order;
}

void FamilyResult(Source& s, const Family& f, const std::vector<std::string>& words) {
    s.role = f.role;
    s.order = f.order;
    // Words that are neither signal nor family words stay in the key, so "Lead Vox" becomes
    // "vocals lead" and is kept apart from other vocals.
    const std::string rest = Rest(words, f.words);
    s.key = f.key;
    s.label = f.label;
    if (!rest.empty()) {
        s.key += " " + rest;
        s.label += " " + UpperCase(rest);
    }
}

// Side of a name for pairing (1 left, 2 right, 0 none) and the base without side words.
void SplitSide(const std::string& name, int& side, std::string& base) {
    side = 0;
    base.clear();
    for (const std::string& w : Words(Normalise(name))) {
        std::string keep = w;
        // Side words are left out of the base and the last one found decides the side. "Gtr L"
        // gives side 1 and base "gtr".
        if (InList(w, {"l", "li", "lt", "left", "links"})) {
            side = 1;
            continue;
        }
        if (InList(w, {"r", "re", "rt", "right", "rechts"})) {
            side = 2;
            continue;
        }
        // Here the side is part of the word. Reducing both to "oh" lets "OHL" pair with "OH R".
        if (w == "ohl" || w == "ohr") {
            side = w == "ohl" ? 1 : 2;
            keep = "oh";
        }
        if (!base.empty()) base += ' ';
        base += keep;
    }
}

}  // namespace

// Works in two passes, because word borders marked by case can only be seen before the letters are
// lowered. The first pass inserts spaces at borders; the second lowers letters, spells out umlauts
// and turns other bytes into spaces.
std::string Normalise(std::string_view in) {
    std::string split;
    split.reserve(in.size() * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (i > 0) {
            const unsigned char p = static_cast<unsigned char>(in[i - 1]);
            // Splits at lower to upper case and between letters and digits, so "KickIn2" ends up
            // as "kick in 2". A run of capitals such as "DI" stays whole.
            if ((Lower(p) && Upper(c)) || (Digit(p) && Letter(c)) || (Letter(p) && Digit(c))) split += ' ';
        }
        split += char(c);
    }
    std::string out;
    out.reserve(split.size() * 2);
    for (size_t i = 0; i < split.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(split[i]);
        const unsigned char n = i + 1 < split.size() ? static_cast<unsigned char>(split[i + 1]) : 0;
        // In UTF-8 the German umlauts and the sharp s are 0xC3 plus a second byte. They are
        // spelled out, so "Flügel" matches the listed "fluegel"; the extra increment consumes the
        // second byte. Other characters with this lead byte fall through and become spaces.
        if (c == 0xC3 && i + 1 < split.size()) {
            const char* spelled = nullptr;
            switch (n) {
                case 0x84: case 0xA4: spelled = "ae"; break;
                case 0x96: case 0xB6: spelled = "oe"; break;
                case 0x9C: case 0xBC: spelled = "ue"; break;
                case 0x9F: spelled = "ss"; break;
                default: break;
            }
            if (spelled) {
                out += spelled;
                ++i;
                continue;
            }
        }
        // Handles decomposed text, where the accent follows its letter as a separate mark. A
        // diaeresis adds an "e", so both encodings of "ü" give "ue"; other marks with this lead
        // byte are dropped and the bare letter stays.
        if (c == 0xCC && i + 1 < split.size()) {
            if (n == 0x88 && !out.empty()) out += 'e';
            ++i;
            continue;
        }
        if (Letter(c) || Digit(c)) out += char(Upper(c) ? c - 'A' + 'a' : c);
        else out += ' ';
    }
    return out;
}

// Runs of spaces count as one separator, and spaces at either end produce no empty words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) words.emplace_back(text, i, j - i);
        i = j;
    }
    return words;
}

bool AnyWord(const std::vector<std::string>& words, std::initializer_list<const char*> list) {
    for (const std::string& w : words)
        if (InList(w, list)) return true;
    return false;
}

// Matches anywhere in the text, even inside a word, unlike AnyWord. Guess pads the text with
// spaces so that an entry can demand a word end: "tom " finds "Bigtom" but not "Tomorrow".
bool AnyPart(const std::string& text, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (text.find(e) != std::string::npos) return true;
    return false;
}

bool IsSignalWord(const std::string& word) {
    for (const char* s : kSignal)
        if (word == s) return true;
    return false;
}

std::string Rest(const std::vector<std::string>& words, std::initializer_list<const char*> drop) {
    std::string out;
    for (const std::string& w : words) {
        if (IsSignalWord(w) || InList(w, drop)) continue;
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// Tries bass, then the drum rules, then the other families, and finally falls back to the
// remaining words as the key. A name without letters or digits returns the default Source.
Source Guess(std::string_view name) {
    Source s;
    const std::string n = Normalise(name);
    const std::string padded = " " + n + " ";
    const std::vector<std::string> words = Words(padded);
    if (words.empty()) return s;
    // "Bass Drum" contains the word "bass" and would be taken for a bass without this check; it
    // goes on to the kick rule instead.
    const bool bassDrum = AnyPart(padded, {"bass drum", "bassdrum", "basstrommel", "grosse trommel"});
    bool family = false;
    if (!bassDrum && AnyWord(words, kFams[0].words)) {
        FamilyResult(s, kFams[0], words);
        family = true;
    }
    if (!family) {
        // The first match in this chain wins, so "Snare Room" is a snare and not a room track.
        // Moving a branch changes such mixed names.
        if (AnyWord(words, {"snt", "sntop", "sntp", "sdt", "snrt", "snaretop", "snb", "snbot", "snbt", "sdb", "snrb",
                            "snarebottom", "snbtm"}))
            SetRole(s, Snare);
        else if (AnyWord(words, {"bdin", "kin", "kikin", "kickin", "bdout", "kout", "kikout", "kickout", "subkick",
                                 "kicksub", "subkik"}) ||
                 bassDrum || AnyWord(words, {"kick", "kik", "kck", "bd", "kd", "kicks"}) || AnyPart(padded, {"kick"}))
            SetRole(s, Kick);
        else if (AnyWord(words, {"sn", "snr", "sd", "snare", "snares", "sna", "rim", "xstick", "sidestick"}) ||
                 AnyPart(padded, {"snare", "kleine trommel", "cross stick", "rimshot"}))
            SetRole(s, Snare);
        else if (AnyWord(words, {"hh", "hat", "hats", "hihat", "hihats", "hhat", "chh", "ohh"}) ||
                 AnyPart(padded, {"hi hat", "hihat"}))
            SetRole(s, HiHat);
        else if (AnyWord(words, {"tom", "toms", "tt", "ft", "flt", "floor", "rack", "hitom", "midtom", "lotom",
                                 "lowtom", "floortom", "racktom", "standtom", "haengetom", "bodentom", "ftom", "rtom",
                                 "htom", "mtom", "ltom"}) ||
                 AnyPart(padded, {"floor tom", "rack tom", "hi tom", "mid tom", "low tom", "stand tom", "tom "}))
            SetRole(s, Toms);
        else if (AnyWord(words, {"oh", "ohs", "ohl", "ohr", "overhead", "overheads", "ovh", "ovhd", "overs", "cym",
                                 "cymbals", "becken", "ride", "crash"}) ||
                 AnyPart(padded, {"overhead"}))
            SetRole(s, Overheads);
        else if (AnyWord(words, {"room", "rooms", "rm", "amb", "ambience", "raum", "trash", "crush", "smash"}) ||
                 AnyPart(padded, {"room", "ambien"}))
            SetRole(s, Room);
        if (words.size() >= 2) {
            for (size_t i = 1; i < words.size(); ++i) {
                // A lone "t" is a signal word and says too little, but "T1" arrives as "t" and "1"
                // and counts as tom 1. A drum role other than toms found earlier is kept.
                if (s.role != None && s.role != Toms) break;
                if (words[i - 1] == "t" && words[i].size() == 1 && Digit(static_cast<unsigned char>(words[i][0]))) {
                    SetRole(s, Toms);
                    s.number = words[i][0] - '0';
                }
            }
        }
        if (s.role == Toms) {
            // Without a number from the "t" rule, one is worked out so that high, mid and floor
            // toms line up. "Hi Tom" gives 1, "Mid Tom" 2, "Floor Tom" 3 and "Floor Tom 2" 4; a
            // plain "Tom 2" keeps its own 2.
            if (s.number == 0) {
                int h = 0;
                for (const std::string& w : words)
                    if ((w.size() == 1 || w.size() == 2) && Digit(static_cast<unsigned char>(w[0]))) {
                        h = std::atoi(w.c_str());
                        break;
                    }
                if (AnyWord(words, {"ft", "flt", "floor", "floortom", "standtom", "bodentom", "lotom", "lowtom", "ftom",
                                    "ltom", "lo", "low"}) ||
                    AnyPart(padded, {"floor tom", "low tom", "stand tom"}))
                    s.number = h >= 2 ? h + 2 : 3;
                else if (AnyWord(words, {"midtom", "mtom", "mid"}) || AnyPart(padded, {"mid tom"}))
                    s.number = 2;
                else if (AnyWord(words, {"hitom", "htom", "hi", "high"}) || AnyPart(padded, {"hi tom", "high tom"}))
                    s.number = 1;
                else
                    s.number = h;
            }
            if (s.number > 0) {
                // The cap gives orders 3 to 6, just below the room's 7. "Floor Tom 3" works out as
                // 5 and therefore joins tom 4. Toms without a number keep the common key "toms".
                s.number = std::min(s.number, 4);
                s.key = "tom" + std::to_string(s.number);
                s.label = "TOM " + std::to_string(s.number);
                s.order = s.number + 2;
            }
        }
        if (s.role == None) {
            for (int f = 1; f < 7; ++f) {  // guitar, vocals, keys, strings, brass, perc
                if (AnyWord(words, kFams[f].words)) {
                    FamilyResult(s, kFams[f], words);
                    return s;
                }
            }
            // If only signal words were present, the rest is empty and the whole normalised name
            // serves as the key, so "Amp" becomes "amp". GroupTracks decides whether such a key
            // deserves its own group.
            const std::string rest = Rest(words, {});
            s.key = rest.empty() ? n : rest;
            s.label = UpperCase(s.key);
            s.role = None;
            s.number = 0;
            s.order = 0;
        }
    }
    return s;
}

// Guesses a source for each name, builds groups from equal keys, then fills the hint arrays. Those
// arrays have one entry per input name, which lets StartAlign read them by the same index.
Grouping GroupTracks(const std::vector<std::string>& names) {
    const size_t n = names.size();
    Grouping g;
    g.groupOf.assign(n, -1);
    std::vector<Source> src;
    src.reserve(n);
    for (const std::string& name : names) src.push_back(Guess(name));
    for (size_t i = 0; i < n; ++i) {
        if (src[i].role != None) continue;
        // An unrecognised name keeps its own group only if another track shares the key. "Zither
        // DI" and "Zither Amp" form "zither", while a single "Theremin" goes to "other".
        bool shared = false;
        for (size_t j = 0; j < n && !shared; ++j)
            shared = j != i && src[j].role == None && src[j].key == src[i].key;
        if (!shared) {
            src[i].key = "other";
            src[i].label = "OTHER";
        }
    }
    // The number is at most 4, so it never reaches the next role's tens, and tom 1 sorts before
    // tom 2. The rank of 1000 is meant to put "other" at the end, and the stable sort keeps input
    // order among equals.
    auto rank = [&](size_t i) { return src[i].key == "other" ? 1000 : src[i].role * 10 + src[i].number; };
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    for (size_t i : order) {
        // Groups are created on first sight of a key, so their order follows the rank.
        size_t gi = 0;
        while (gi < g.groups.size() && g.groups[gi].key != src[i].key) ++gi;
        if (gi == g.groups.size()) {
            Group ng;
            ng.key = src[i].key;
            ng.label = src[i].label;
            ng.order = src[i].key == "other" ? 0 : src[i].order;
            ng.usable = src[i].usable;
            ng.named = src[i].key != "other";
            g.groups.push_back(std::move(ng));
        }
        g.groups[gi].members.push_back(int32_t(i));
        g.groupOf[i] = int32_t(gi);
    }
    for (Group& gr : g.groups) std::sort(gr.members.begin(), gr.members.end());
    g.eligible.assign(n, 0);
    g.kind.assign(n, 0);
    g.drumSource.assign(n, 0);
    g.pair.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Zero means eligible and -1 not; StartAlign skips negative entries.
        g.eligible[i] = g.groups[size_t(g.groupOf[i])].usable ? 0 : -1;
        const int32_t r = src[i].role;
        g.kind[i] = (r == Kick || r == Snare || r == Toms || r == HiHat || r == Perc) ? 1
                    : r == Overheads                                             ? 2
                    : r == Room                                                  ? 3
                                                                                 : 0;
        // Equal values mean the same drum. Tom 2 gives 12, while a tom without a number at index 4
        // gives 104, so unnumbered toms are never treated as one drum.
        g.drumSource[i] = r == Kick    ? 1
                          : r == Snare ? 2
                          : r == HiHat ? 3
                          : r == Toms  ? (src[i].number > 0 ? src[i].number + 10 : int32_t(i) + 100)
                                       : 0;
    }
    int32_t counter = 1;
    // Joins each left or right track with the first later free track of the same base and the
    // opposite side. Ids start at 1 because 0 means unpaired. For "OH L", "OH R", "OH R" the first
    // two get 1 and the third stays 0.
    for (size_t j = 0; j < n; ++j) {
        if (g.pair[j] != 0) continue;
        int sj;
        std::string bj;
        SplitSide(names[j], sj, bj);
        // A name made only of side words has an empty base and would match unrelated tracks, so it
        // isn't paired.
        if (sj == 0 || bj.empty()) continue;
        for (size_t k = j + 1; k < n; ++k) {
            if (g.pair[k] != 0) continue;
            int sk;
            std::string bk;
            SplitSide(names[k], sk, bk);
            if (sk != 0 && sk != sj && bk == bj) {
                g.pair[j] = g.pair[k] = counter++;
                break;
            }
        }
    }
    return g;
}

}  // namespace phase::names
