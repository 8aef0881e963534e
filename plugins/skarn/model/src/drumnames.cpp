/*
 * Reduces a name to lower-case ASCII words and matches them against ordered tables to guess drum,
 * microphone, tom number and trigger flag. guessDrum keeps two forms of the name: a word list for
 * exact matches through anyWord, and the padded text for phrases through anyPart. The first
 * matching table row decides the drum, so the order of the rows is part of the rules. Later steps
 * depend on earlier ones: the microphone is skipped when the drum row already set it, and tom
 * numbers are only sought once the drum is known to be a tom.
 */
#include "skarn/drumnames.h"

namespace skarn {
namespace drumnames {

namespace {
bool lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool letter(unsigned char c) { return lower(c) || upper(c); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Works in two passes because the word breaks depend on upper case, which the second pass removes.
// "KickIn2" is first split into "Kick In 2" and then lowered; "HH" has no lower-to-upper step and
// stays one word.
std::string normalise(const std::string& name) {
    std::string split;
    split.reserve(name.size() * 2);
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i > 0) {
            const unsigned char b = static_cast<unsigned char>(name[i - 1]);
            if ((lower(b) && upper(c)) || (digit(b) && letter(c)) || (letter(b) && digit(c)))
                split.push_back(' ');
        }
        split.push_back(char(c));
    }
    std::string out;
    out.reserve(split.size() * 2);
    for (size_t i = 0; i < split.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(split[i]);
        const bool hasNext = i + 1 < split.size();
        const unsigned char n = hasNext ? static_cast<unsigned char>(split[i + 1]) : 0;
        // In UTF-8 the German umlauts and sharp s are 0xC3 plus one more byte. A match consumes
        // both bytes; otherwise only 0xC3 becomes a space and the next byte is handled on its own
        // turn.
        if (c == 0xC3 && hasNext) {
            const char* fold = nullptr;
            switch (n) {
                case 0x84: case 0xA4: fold = "ae"; break;
                case 0x96: case 0xB6: fold = "oe"; break;
                case 0x9C: case 0xBC: fold = "ue"; break;
                case 0x9F: fold = "ss"; break;
                default: break;
            }
            if (fold) {
                out += fold;
                ++i;
                continue;
            }
            out.push_back(' ');
        } else if (c == 0xCC && hasNext) {
            // 0xCC 0x88 is the combining diaeresis, so "a" followed by it becomes "ae", the same
            // as the single-character form. Other marks led by 0xCC vanish with both bytes and do
            // not split the word.
            if (n == 0x88 && !out.empty()) out.push_back('e');
            ++i;
        } else if (letter(c) || digit(c)) {
            out.push_back(upper(c) ? char(c - 'A' + 'a') : char(c));
        } else {
            out.push_back(' ');
        }
    }
    return out;
}

// Runs of spaces give no empty entries, which guessDrum relies on when it reads the first
// character of a word.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ' ') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

bool anyWord(const std::vector<std::string>& ws, List list) {
    for (const std::string& w : ws)
        for (const char* e : list)
            if (w == e) return true;
    return false;
}

// Matches anywhere, even inside a word, so short entries catch more than they do in anyWord. An
// empty entry matches every text.
bool anyPart(const std::string& text, List list) {
    for (const char* e : list)
        if (text.find(e) != std::string::npos) return true;
    return false;
}

}  // namespace drumnames

DrumGuess guessDrum(const std::string& name) {
    using namespace drumnames;
    enum { KICK = 1, SNARE, TOM, HIHAT, OVERHEADS, ROOM };
    enum { TOP = 1, BOTTOM, SIDE, IN, OUT, SUB };
    DrumGuess g;
    // The padding lets an entry with a trailing space, such as "tom ", match at the end of the
    // name too.
    const std::string text = " " + normalise(name) + " ";
    const std::vector<std::string> ws = words(text);
    if (ws.empty()) return g;

    // Contracted words such as "kickin" name drum and position at once, so these rows come before
    // the plain drum rows. "Kick In" arrives as two words, takes the plain kick row and gets its
    // position further down.
    bool positioned = false;  // table steps 1 to 5 decide the position too
    if (anyWord(ws, {"snt", "sntop", "sntp", "sdt", "snrt", "snaretop"})) {
        g.kind = SNARE; g.mic = TOP; positioned = true;
    } else if (anyWord(ws, {"snb", "snbot", "snbt", "sdb", "snrb", "snarebottom", "snbtm"})) {
        g.kind = SNARE; g.mic = BOTTOM; positioned = true;
    } else if (anyWord(ws, {"bdin", "kin", "kikin", "kickin"})) {
        g.kind = KICK; g.mic = IN; positioned = true;
    } else if (anyWord(ws, {"bdout", "kout", "kikout", "kickout"})) {
        g.kind = KICK; g.mic = OUT; positioned = true;
    } else if (anyWord(ws, {"subkick", "kicksub", "subkik"}) ||
               anyPart(text, {"sub kick", "kick sub", "kik sub"})) {
        g.kind = KICK; g.mic = SUB; positioned = true;
    } else if (anyWord(ws, {"kickbass", "bass", "bassdi", "basssynth", "synthbass"}) &&
               !anyPart(text, {"bass drum", "bassdrum"})) {
        // Stops "Kick Bass" from reaching the kick row, while "Bass Drum" is excluded from this
        // row and goes on to it.
        g.kind = 0;
    } else if (anyWord(ws, {"kick", "kik", "kck", "bd", "kd", "kicks", "bassdrum", "basstrommel"}) ||
               anyPart(text, {"bass drum", "grosse trommel", "kick"})) {
        g.kind = KICK;
    } else if (anyWord(ws, {"sn", "snr", "sd", "snare", "snares", "sna", "rim", "xstick", "sidestick"}) ||
               anyPart(text, {"snare", "kleine trommel", "cross stick", "rimshot"})) {
        g.kind = SNARE;
    } else if (anyWord(ws, {"hh", "hat", "hats", "hihat", "hihats", "hhat", "chh", "ohh"}) ||
               anyPart(text, {"hi hat", "hihat"})) {
        g.kind = HIHAT;
    } else if (anyWord(ws, {"tom", "toms", "tt", "ft", "flt", "floor", "rt", "rack", "hitom", "midtom",
                            "lotom", "lowtom", "floortom", "racktom", "standtom", "haengetom",
                            "bodentom", "ftom", "rtom", "htom", "mtom", "ltom", "t1", "t2", "t3",
                            "t4", "lt", "mt", "ht"}) ||
               anyPart(text, {"floor tom", "rack tom", "hi tom", "mid tom", "low tom", "stand tom",
                              "tom "})) {
        g.kind = TOM;
    } else if (anyWord(ws, {"oh", "ohs", "ohl", "ohr", "overhead", "overheads", "ovh", "ovhd",
                            "overs", "cym", "cymbals", "becken", "ride", "crash"}) ||
               anyPart(text, {"overhead"})) {
        g.kind = OVERHEADS;
    } else if (anyWord(ws, {"room", "rooms", "rm", "amb", "ambience", "raum", "trash", "crush",
                            "smash"}) ||
               anyPart(text, {"room", "ambien"})) {
        g.kind = ROOM;
    }

    bool tomPair = false;
    // "T3" has been split into "t" and "3", so the pair is recognised here from neighbouring
    // words. It may turn an unknown name into a tom but does not override another drum; with
    // several pairs the last one counts.
    if (!positioned && (g.kind == TOM || g.kind == 0)) {
        for (size_t i = 0; i + 1 < ws.size(); ++i) {
            if (ws[i] == "t" && ws[i + 1].size() == 1 && ws[i + 1][0] >= '0' && ws[i + 1][0] <= '9') {
                g.kind = TOM;
                g.tomNumber = ws[i + 1][0] - '0';
                tomPair = true;
            }
        }
    }

    // After a tom pair the lone "t" belongs to the tom and must not be read as TOP.
    if (!positioned && !tomPair) {
        // The first match wins. For toms "low" is left out of the BOTTOM words because it names
        // the drum: "Tom Low" gets no microphone position and becomes tom 3.
        if (anyWord(ws, {"top", "tp", "t", "up", "upper", "oben", "ob"})) g.mic = TOP;
        else if (g.kind != TOM && anyWord(ws, {"bottom", "bot", "btm", "bt", "b", "bo", "under",
                                               "unten", "unter", "low", "lower"}))
            g.mic = BOTTOM;
        else if (anyWord(ws, {"bottom", "bot", "btm", "unten", "under"})) g.mic = BOTTOM;
        else if (anyWord(ws, {"in", "inside", "innen", "port"})) g.mic = IN;
        else if (anyWord(ws, {"out", "outside", "aussen", "front", "fr", "reso"})) g.mic = OUT;
        else if (anyWord(ws, {"sub", "nsub", "subk"})) g.mic = SUB;
        else if (anyWord(ws, {"side", "seite"})) g.mic = SIDE;
    }

    if (anyWord(ws, {"trig", "trigger", "smp", "sample", "samples", "sampled", "replace", "slate", "midi"}))
        g.trigger = 1;

    if (g.kind == TOM && !tomPair) {
        // Takes the first number of one or two digits; a longer one such as "808" is passed over.
        int n = 0;
        for (const std::string& w : ws) {
            if (digit(static_cast<unsigned char>(w[0])) && w.size() <= 2) {
                n = 0;
                for (char c : w)
                    if (digit(static_cast<unsigned char>(c))) n = n * 10 + (c - '0');
                break;
            }
        }
        int named = 0;
        for (const std::string& w : ws)
            if (w.size() == 2 && w[0] == 't' && w[1] >= '1' && w[1] <= '4') {
                named = w[1] - '0';
                break;
            }
        // Size words outrank a plain number, except that floor toms count on from 3: "Floor Tom"
        // gives 3, "Floor Tom 2" gives 2 + 2 = 4, and "Tom 2" stays 2.
        if (named) g.tomNumber = named;
        else if (anyWord(ws, {"ft", "flt", "floor", "floortom", "standtom", "bodentom", "lotom", "lowtom",
                              "lt", "ftom", "ltom", "lo", "low"}) ||
                 anyPart(text, {"floor tom", "low tom", "stand tom"}))
            g.tomNumber = n >= 2 ? n + 2 : 3;
        else if (anyWord(ws, {"midtom", "mt", "mtom", "mid"}) || anyPart(text, {"mid tom"}))
            g.tomNumber = 2;
        else if (anyWord(ws, {"hitom", "ht", "htom", "hi", "high"}) || anyPart(text, {"hi tom", "high tom"}))
            g.tomNumber = 1;
        else
            g.tomNumber = n >= 1 ? n : 0;
    }
    return g;
}

}  // namespace skarn
