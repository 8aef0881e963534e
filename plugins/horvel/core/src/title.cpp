// Title rules per host.
#include "horvel/title.h"

#include <string_view>

namespace horvel {

namespace {
// A window title is reduced to a project name by cutting at the separator its host uses, then
// removing the file extension and any marks around it. ProjectNameFromTitle picks the cut by host
// kind. The helpers return "" when a separator is missing, which some hosts answer with a second
// rule and others pass on as "no name".
constexpr std::string_view kTrim = "\t\n\r *";

// Text before the first sep; "" when it does not occur (or starts the text).
std::string before(const std::string& t, std::string_view sep) {
    const size_t p = t.find(sep);
    return p == std::string::npos ? std::string() : t.substr(0, p);
}
std::string afterFirst(const std::string& t, std::string_view sep) {
    const size_t p = t.find(sep);
    return p == std::string::npos ? std::string() : t.substr(p + sep.size());
}
std::string afterLast(const std::string& t, std::string_view sep) {
    const size_t p = t.rfind(sep);
    return p == std::string::npos ? std::string() : t.substr(p + sep.size());
}
void cutAtBracket(std::string& r) {
    if (r.size() < 2) return;
    // "Song [modified]" becomes "Song".
    const size_t p = r.find(" [");
    if (p != std::string::npos) r.resize(p);
}
// compare clamps to the text's length, so a title shorter than head simply does not match.
bool startsWith(const std::string& t, std::string_view head) { return t.compare(0, head.size(), head) == 0; }
}  // namespace

std::string TrimName(const std::string& text) {
    const size_t a = text.find_first_not_of(kTrim);
    if (a == std::string::npos) return "";
    const size_t b = text.find_last_not_of(kTrim);
    return text.substr(a, b - a + 1);
}

HostKind HostKindFromHostId(int hostId) {
    switch (hostId) {
        case 3:
        case 4: return kHostCubase;
        case 21: return kHostLogic;
        case 1: return kHostReaper;
        case 2: return kHostProTools;
        case 9: return kHostLive;
        case 26: return kHostStudioOne;
        case 34: return kHostBitwig;
        case 7: return kHostFLStudio;
        default: return kHostOther;
    }
}

std::string StripExtension(const std::string& text) {
    // The comparison is exact, which is why .rpp is listed in both cases. One extension at most is
    // removed.
    static constexpr std::string_view kExt[] = {".cpr", ".npr", ".logicx", ".rpp", ".RPP",
                                                ".ptx", ".als", ".song", ".bwproject", ".flp"};
    for (std::string_view e : kExt)
        if (text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0)
            return text.substr(0, text.size() - e.size());
    return text;
}

std::string ProjectNameFromTitle(const std::string& title, HostKind kind) {
    const std::string t = TrimName(title);
    if (t.empty()) return "";
    std::string r;
    switch (kind) {
        case kHostCubase:
        // Cutting at the first separator keeps later ones in the name: "Cubase - A - B.cpr" gives
        // "A - B.cpr". Without a separator there is no name.
        case kHostStudioOne: r = afterFirst(t, " - "); break;
        case kHostLogic:
        case kHostBitwig:
            r = before(t, " - ");
            // A title without the separator is taken whole as the name.
            if (r.empty()) r = t;
            break;
        case kHostReaper:
            // The longer separator goes first so that a name may hold a dash: "A - B - REAPER"
            // gives "A - B", where the plain one would give "A".
            r = before(t, " - REAPER");
            if (r.empty()) r = before(t, " - ");
            cutAtBracket(r);
            break;
        case kHostProTools:
            // The number cut off is the prefix's length. Titles with neither prefix give no name.
            if (startsWith(t, "Edit: ")) r = t.substr(6);
            else if (startsWith(t, "Mix: ")) r = t.substr(5);
            break;
        case kHostLive:
            r = before(t, " - Ableton");
            if (r.empty()) r = t;
            cutAtBracket(r);
            break;
        case kHostFLStudio: r = before(t, " - FL Studio"); break;
        default:
            // For unknown hosts the part after the last separator is used, or the whole title when
            // that part is missing or empty.
            r = afterLast(t, " - ");
            if (r.empty()) r = t;
            break;
    }
    // The inner trim comes first because a trailing "*" would hide the extension: "Song.cpr *"
    // becomes "Song.cpr", then "Song". The outer one removes blanks that stood before the
    // extension.
    return TrimName(StripExtension(TrimName(r)));
}

}  // namespace horvel
