// The translation table, the language choice and its file.
#include "horvel/i18n.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "horvel/teamfile.h"
#include "kv/sys.h"

namespace horvel {

// The language in use comes from a process-wide choice, set by Load or Choose, or from the
// environment when that choice is 0. Current settles this and caches the environment's answer; T
// then looks the key up in a map built on first use. Choices count from 1 and language indexes
// from 0, so German is choice 2 but index 1, and mixing the two shifts the language by one.
std::string UserFolder() { return kv::sys::productFolder("KV Horvel", kv::sys::HomeRule::EnvOnly); }

std::string LanguageFile() {
    const std::string folder = UserFolder();
    return folder.empty() ? std::string() : kv::sys::joinPath(folder, "language.txt");
}

namespace i18n {

const Entry kTranslations[] = {
#include "translations.inc"
};
const int kTranslationCount = int(sizeof kTranslations / sizeof kTranslations[0]);

namespace {
std::atomic<int> gChoice{0};
// -1 means not worked out yet; Current fills it on first need.
std::atomic<int> gSystem{-1};

const std::unordered_map<std::string_view, const Entry*>& table() {
    // A local static is built once even when threads race for it. Its keys are views into the
    // table's own strings, so lookups copy no text.
    static const auto map = [] {
        std::unordered_map<std::string_view, const Entry*> m;
        // emplace keeps the first entry when a key occurs twice.
        for (const Entry& e : kTranslations) m.emplace(e.key, &e);
        return m;
    }();
    return map;
}
}  // namespace

void Load(const std::string& path) {
    if (path.empty()) return;
    std::string line;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the line empty, which gives choice 0.
    if (in) std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    gChoice.store(ChoiceFromCode(line));
}

bool Choose(int choice, const std::string& path) {
    if (choice < 0 || choice > 5) choice = 0;
    // Stored before the file is touched, so the new language applies in this process even when
    // false is returned.
    gChoice.store(choice);
    if (path.empty()) return false;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // The error is not looked at here: without the folder the write below fails and reports it.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // "system" matches none of the codes, so Load reads it back as 0.
    const std::string text = std::string(choice >= 1 ? kCodes[choice - 1] : "system") + "\n";
    return teamfile::WriteAtomic(path, text);
}

int Choice() { return gChoice.load(); }

int ChoiceFromCode(const std::string& code) {
    for (int i = 0; i < 5; ++i)
        if (code == kCodes[i]) return i + 1;
    return 0;
}

int FromCode(const std::string& code) {
    if (code.size() < 2) return 0;
    const char a = char(std::tolower(static_cast<unsigned char>(code[0])));
    const char b = char(std::tolower(static_cast<unsigned char>(code[1])));
    // A third letter means another code: "de_DE.UTF-8" gives 1, "deu" gives 0. English and unknown
    // codes both give 0.
    if (code.size() > 2 && std::isalpha(static_cast<unsigned char>(code[2]))) return 0;
    const std::string two{a, b};
    for (int i = 1; i < 5; ++i)
        if (two == kCodes[i]) return i;
    return 0;
}

int SystemLanguage() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string code(v);
        // LANGUAGE may hold a list: "fr:de" gives "fr", while ":de" gives an empty code and the
        // next variable is tried.
        if (std::strcmp(name, "LANGUAGE") == 0) code = code.substr(0, code.find(':'));
        if (code.empty() || code.size() > 63) continue;
        // The first usable variable decides, even when its language is not in the table: LC_ALL=C
        // gives English although LANG says German.
        return FromCode(code);
    }
    return 0;
}

int Current() {
    const int c = gChoice.load();
    if (c >= 1 && c <= 5) return c - 1;
    int s = gSystem.load();
    if (s < 0) {
        s = SystemLanguage();
        int expected = -1;
        // When two threads work it out at once, the loser takes the stored value, so both use the
        // same language.
        if (!gSystem.compare_exchange_strong(expected, s)) s = expected;
    }
    return s;
}

void ResetSystemLanguage() { gSystem.store(-1); }

const char* T(const char* key) {
    if (!key || !*key) return key;
    const int lang = Current();
    if (lang > 0) {
        const auto& m = table();
        auto it = m.find(std::string_view(key));
        if (it != m.end()) {
            const Entry& e = *it->second;
            const char* t = lang == 1 ? e.de : lang == 2 ? e.es : lang == 3 ? e.fr : e.it;
            // An empty translation falls through to the English text.
            if (t && *t) return t;
        }
    }
    // "Menu@@Open" gives "Open". The result points into key, so it lives only as long as key does.
    const char* ctx = std::strstr(key, "@@");
    return ctx ? ctx + 2 : key;
}

}  // namespace i18n
}  // namespace horvel
