/*
 * Picks a plug-in's browser type from text alone. Categorize lower-cases and splits the declared
 * words, asks WordOutcome about each in turn and stops at the first answer; if none decides, the
 * name goes through the same general word matcher. An empty string means "no decision" throughout,
 * which is what passes control on to the next word or step.
 */
#include <cctype>
#include <utility>
#include <vector>

#include "lower.h"
#include "pc/scan_rules.h"
#include "sk_ui/plugin_types.h"

namespace pc {

namespace {
// The answer of one declared word: a category, or empty for no decision.
std::string WordOutcome(const std::string& word) {
    // These words say nothing about the type: in "Fx|EQ" the first gives no decision, so EQ
    // decides.
    static const char* const kNeutral[] = {"fx", "effects", "effect", "audio-effect", "stereo", "mono"};
    for (const char* w : kNeutral)
        if (word == w) return {};
    // Compared as whole words before the general matcher is asked, so this table has precedence
    // over it.
    static const std::pair<const char*, const char*> kFixed[] = {
        {"eq", "EQ"},           {"equalizer", "EQ"},      {"pitch shift", "Pitch"}, {"surround", "Spatial"},
        {"up-downmix", "Spatial"}, {"generator", "Tools"}, {"network", "Tools"},
    };
    for (const auto& [w, category] : kFixed)
        if (word == w) return category;
    return sk_ui::detail::MatchTypeWords(word);
}

}  // namespace

std::string Categorize(const std::string& declaredWords, const std::string& name) {
    if (!declaredWords.empty()) {
        const std::string text = Lower(declaredWords);
        std::vector<std::string> words;
        std::string word;
        auto flush = [&] {
            if (!word.empty()) words.push_back(word);
            word.clear();
        };
        for (char ch : text) {
            if (ch == ',' || ch == ';' || ch == '|') {
                flush();
            } else if (ch == ' ' && word.empty()) {
                // a blank at the start of a word is dropped
            } else {
                word += ch;
            }
        }
        flush();
        // Iterates by copy because trailing blanks are trimmed: "Pitch Shift | EQ" yields "pitch
        // shift ", which must lose its last blank to equal the table entry. Inner blanks stay.
        for (std::string w : words) {
            while (!w.empty() && w.back() == ' ') w.pop_back();
            const std::string outcome = WordOutcome(w);
            if (!outcome.empty()) return outcome;
        }
    }
    const std::string fromName = sk_ui::detail::MatchTypeWords(Lower(name));
    return fromName.empty() ? "Other" : fromName;
}

}  // namespace pc
