#pragma once
// What a track is, read from the name the host gives it: a role, a grouping key, a label,
// a tom number and a colour index; and the grouping of a whole session's names with the
// hints the aligner takes. Pure functions over constant tables; any thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace phase::names {

enum Role : int32_t {
    None = 0, Kick = 1, Snare = 2, Toms = 3, HiHat = 4, Overheads = 5, Room = 6,
    Bass = 7, Guitar = 8, Keys = 9, Vocals = 10, Strings = 11, Brass = 12, Perc = 13,
};

struct Source {
    int32_t role = None;
    int32_t number = 0;  // tom number 1..4, 0 none
    std::string key;     // lower-case ASCII letters, digits and single spaces
    std::string label;   // upper case
    bool usable = true;
    int32_t order = 0;   // colour index of the panel
};

struct Group {
    std::string key, label;
    int32_t order = 0;
    bool usable = true;
    bool named = true;             // false only for "other"
    std::vector<int32_t> members;  // ascending indices into the names
};

// One entry per name in every vector but groups.
struct Grouping {
    std::vector<Group> groups;
    std::vector<int32_t> groupOf, eligible, pair, kind, drumSource;
};

std::string Normalise(std::string_view name);
std::vector<std::string> Words(const std::string& text);
bool AnyWord(const std::vector<std::string>& words, std::initializer_list<const char*> list);
bool AnyPart(const std::string& text, std::initializer_list<const char*> list);
bool IsSignalWord(const std::string& word);
std::string Rest(const std::vector<std::string>& words, std::initializer_list<const char*> drop);
Source Guess(std::string_view name);
Grouping GroupTracks(const std::vector<std::string>& names);

}  // namespace phase::names
