#pragma once
// Guesses from a track or clip name which drum it carries, which microphone position, which
// tom and whether it is a trigger or sample track. Pure functions of the name (UTF-8 bytes).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace skarn {

struct DrumGuess {
    int32_t kind = 0;       // 0 none, 1 KICK, 2 SNARE, 3 TOM, 4 HI-HAT, 5 OVERHEADS, 6 ROOM
    int32_t mic = 0;        // 0 none, 1 TOP, 2 BOTTOM, 3 SIDE, 4 IN, 5 OUT, 6 SUB
    int32_t tomNumber = 0;  // 0 none
    int32_t trigger = 0;    // 1: trigger, sample or MIDI track

    bool operator==(const DrumGuess&) const = default;
};

DrumGuess guessDrum(const std::string& name);

namespace drumnames {
using List = std::initializer_list<const char*>;
// Splits camel case and digit runs, folds German umlauts and sharp s, lower-cases ASCII and
// turns every other byte into a space.
std::string normalise(const std::string& name);
std::vector<std::string> words(const std::string& text);
bool anyWord(const std::vector<std::string>& words, List list);
bool anyPart(const std::string& text, List list);
}  // namespace drumnames

}  // namespace skarn
