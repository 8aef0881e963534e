// Stored references and report exports.
#include "sk_app/references.h"

#include "kv/sys.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sk_app {

// Keeps references as folders under "References" in the settings folder, each with an info.txt and
// one CSV per page, and prepares the names and header pairs of exports. Saving and loading mirror
// each other: infoText writes what readInfo parses, and writeReportFile writes the CSV files that
// loading reads back. An empty settings path means there is no folder, so loading gives an empty
// list, saving fails and removal does nothing.
std::string pageFileName(kelvane::Page page) {
    std::string name = kelvane::pageName(page);
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name + ".csv";
}

std::string infoText(const Reference& ref) { return "name\t" + ref.name + "\nwhen\t" + ref.when + "\n"; }

// Tolerant by design: carriage returns are dropped, lines without a tab and unknown keys are
// skipped, and a missing final newline is fine. Only the first tab separates, so a value may
// contain tabs. Fields without a line keep what ref already held.
void readInfo(std::string_view text, Reference& ref) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string_view key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "name") ref.name = value;
        else if (key == "when") ref.when = value;
    }
}

std::vector<Reference> loadReferences(const std::string& settings) {
    std::vector<Reference> list;
    if (settings.empty()) return list;
    std::error_code ec;
    const fs::path root = fs::path(settings) / "References";
    if (!fs::is_directory(root, ec)) return list;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (!entry.is_directory(ec)) continue;
        Reference ref;
        ref.id = entry.path().filename().string();
        std::string text, error;
        // A missing or unreadable info.txt doesn't lose the reference; its name then falls back to
        // the folder name below.
        if (kv::sys::readFile((entry.path() / "info.txt").string(), text, error)) readInfo(text, ref);
        for (const auto& file : fs::directory_iterator(entry.path(), ec)) {
            if (file.path().extension() != ".csv") continue;
            std::ifstream in(file.path(), std::ios::binary);
            if (!in) continue;
            kelvane::Report report;
            kelvane::Metadata meta;
            // One unreadable CSV costs only its own page; the others still load.
            if (!kelvane::readCsv(in, report, &meta, error)) continue;
            // The page comes from the file's content, not its name, and is copied out before the
            // report is moved. If two files hold the same page, the one read later wins.
            const kelvane::Page page = report.page;
            ref.pages[page] = std::move(report);
            ref.meta[page] = std::move(meta);
        }
        if (ref.name.empty()) ref.name = ref.id;
        // A folder that yields no readable page is left out of the list but stays on disk.
        if (!ref.pages.empty()) list.push_back(std::move(ref));
    }
    // Directory order is unspecified, so the list is sorted by id, highest first; it is newest
    // first as long as later ids compare greater as text.
    std::sort(list.begin(), list.end(), [](const Reference& a, const Reference& b) { return a.id > b.id; });
    return list;
}

bool saveReference(const std::string& settings, const Reference& ref) {
    if (settings.empty()) return false;
    const fs::path folder = fs::path(settings) / "References" / ref.id;
    std::error_code ec;
    // The error code isn't checked here: if the folder could not be made, the writes below fail
    // and turn the result false.
    fs::create_directories(folder, ec);
    std::string error;
    bool ok = kv::sys::writeFileAtomically((folder / "info.txt").string(), infoText(ref), error);
    for (const auto& [page, report] : ref.pages) {
        auto m = ref.meta.find(page);
        // The &= doesn't short-circuit, so the remaining pages are still written after one fails,
        // and the result is true only if every write succeeded. Pages without metadata get an
        // empty header.
        ok &= writeReportFile((folder / pageFileName(page)).string(), report,
                              m == ref.meta.end() ? kelvane::Metadata() : m->second, kelvane::Lang::English);
    }
    return ok;
}

void removeReference(const std::string& settings, const std::string& id) {
    // An empty id would make the path below the References folder itself, and every stored
    // reference would be deleted with it.
    if (settings.empty() || id.empty()) return;
    std::error_code ec;
    fs::remove_all(fs::path(settings) / "References" / id, ec);
}

std::vector<kelvane::Page> referencePages(double levelDb) {
    using kelvane::Page;
    std::vector<Page> pages{Page::Frequency, Page::Harmonics, Page::Aliasing, Page::Impulse, Page::Dynamics,
                            Page::Reverb};
    // Dynamics steps the level up by tens of dB; from -42 dBFS down there is too little room.
    if (levelDb <= -42) pages.erase(pages.begin() + 4);
    return pages;
}

// The lower limit is applied last and so wins. At a rate of 32000 the ceiling is 14400 Hz, so a
// tone of 15000 becomes 14400.
double referenceFrequency(double tone, double rate) { return std::max(20.0, std::min({tone, 0.45 * rate, 20000.0})); }

std::string formatWhen(const std::tm& local) {
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

std::string defaultReferenceName(const std::vector<std::string>& stageNames, const std::tm& local) {
    std::string name;
    for (size_t i = 0; i < stageNames.size(); ++i) name += (i ? " \u2192 " : "") + stageNames[i];
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M", &local);
    return name + " \u2013 " + buf;
}

std::string exportFileName(kelvane::Page page) { return std::string("Strakel-") + kelvane::pageName(page) + ".csv"; }

std::string referenceExportName(const std::string& name, kelvane::Page page) {
    std::string safe = name.empty() ? std::string("Reference") : name;
    for (char& c : safe) {
        // The unsigned cast keeps UTF-8 bytes above 0x7F from counting as negative and being
        // replaced as control characters. "Bus 1/2" becomes "Bus 1_2", while accented letters
        // survive.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    return safe + "-" + kelvane::pageName(page) + ".csv";
}

// In a comparison, both chains go into one header. Pairs describing the setup appear once, with
// the first value added winning; keys starting with "Chain" pass unchanged; others get the prefix,
// so "Note" from chain B becomes "B Note". Outside a comparison nothing is prefixed.
void appendChainPairs(kelvane::Metadata& out, const kelvane::Metadata& chain, const char* prefix, bool comparison) {
    static const std::string_view shared[] = {"Tool", "Sample rate", "Block size", "Input level", "Excitation"};
    for (const auto& pair : chain) {
        // Plain references, not a structured binding: clang before 16 cannot capture those.
        const std::string& key = pair.first;
        const std::string& value = pair.second;
        if (std::find(std::begin(shared), std::end(shared), key) != std::end(shared)) {
            const bool held = std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.first == key; });
            if (!held) out.emplace_back(key, value);
        } else if (key.rfind("Chain", 0) == 0 || !comparison) {
            out.emplace_back(key, value);
        } else {
            out.emplace_back(std::string(prefix) + " " + key, value);
        }
    }
}

// Chain A must be added first, as its values are the ones kept for the shared keys. Mode 1
// compares with chain B; any other mode names the reference. Null pointers simply add nothing.
kelvane::Metadata shownExportMeta(const kelvane::Metadata* a, bool comparison, int mode, const kelvane::Metadata* b,
                                  const Reference* ref) {
    kelvane::Metadata out;
    if (a) appendChainPairs(out, *a, "A", comparison);
    if (comparison) {
        if (mode == 1) {
            if (b) appendChainPairs(out, *b, "B", comparison);
        } else if (ref) {
            out.emplace_back("Reference", ref->name + " (" + ref->when + ")");
        }
    }
    return out;
}

// Prefers the page on screen, else takes the first one stored; there is no result only when the
// reference has no pages.
std::optional<kelvane::Page> referenceExportPage(const Reference& ref, kelvane::Page shown) {
    if (ref.pages.count(shown)) return shown;
    if (ref.pages.empty()) return std::nullopt;
    return ref.pages.begin()->first;
}

kelvane::Metadata referenceExportMeta(const Reference& ref, kelvane::Page page) {
    kelvane::Metadata out{{"Reference", ref.name}, {"Stored", ref.when}};
    if (auto m = ref.meta.find(page); m != ref.meta.end()) out.insert(out.end(), m->second.begin(), m->second.end());
    return out;
}

bool writeReportFile(const std::string& path, const kelvane::Report& report, const kelvane::Metadata& meta,
                     kelvane::Lang lang) {
    // The CSV is built in memory first, so a failure while formatting it leaves an existing file
    // untouched.
    std::ostringstream text;
    kelvane::writeCsv(text, report, meta, lang);
    if (!text) return false;
    std::string error;
    return kv::sys::writeFileAtomically(path, text.str(), error);
}

}  // namespace sk_app
