#pragma once
// KV Strakel's session file (session.txt): key, TAB, value lines holding the scalar settings and
// the stages of chains A and B. Pure text functions, so the reading rules can be tested without
// an app; the app object moves the values into its fields and its chains.
#include "kelvane/report.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sk_app {

// Key -> value of every line with a TAB; a later line of the same key wins.
using SessionMap = std::map<std::string, std::string>;

// The colour themes by index, as the file names them.
extern const char* const kThemeNames[6];

// Numbers in the general form with at most six significant digits, never a locale's comma.
std::string formatNumber(double value);
// The longest decimal number at the start of text (leading blanks allowed, the rest ignored).
// False when there is none or it lies outside a double's range.
bool readNumber(std::string_view text, double& value);

// Lowercase hexadecimal, two digits per byte, and back; odd lengths or other characters
// decode to an empty blob.
std::string hexEncode(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> hexDecode(std::string_view text);

struct SessionValues {
    double level = -18;        // dBFS
    double tone = 1000;        // Hz
    std::string lang = "sys";  // "sys" or a language code
    int theme = 0;
    double lines = 1;
    int mode = 1;              // 0 A only, 1 A + B, 2 A + Reference
    bool diff = true, match = true, phase = false;
    int decayView = 0;         // 0 off, 1 waterfall, 2 spectrogram
    bool staticCurve = false, tips = true;
    kelvane::Page page = kelvane::Page::Frequency;
    int reference = 0;
    std::string driver, output, input;
    unsigned rate = 0;         // 0: the interface's own rate
    unsigned buffer = 256;
};

// One stage as the file describes it: a hardware insert or a plug-in with its state.
struct StageRecord {
    bool hardware = false;
    bool muted = false;
    std::string name;          // hardware insert's name
    int sendFirst = 0, sendCount = 2;
    int returnFirst = 0, returnCount = 1;
    std::uint64_t roundTripSamples = 0;
    unsigned roundTripRate = 0;
    bool roundTripMeasured = false;
    double roundTripLevelDb = 0;
    std::string module, classId;
    std::vector<std::uint8_t> state;
};

// At most this many stages per chain are read back.
inline constexpr int kMaxStages = 8;

SessionMap parseSession(std::string_view text);
// Applies the scalar keys over the values given (missing or malformed keys give each key's
// default; a page that does not parse, or Pre-Test, leaves values.page as it is).
void applyScalars(const SessionMap& map, SessionValues& values);
// A file of the first format held one plug-in as its only stage, without a version line.
void migrateFirstFormat(SessionMap& map);
// Stages 0..7 of chain 'A' or 'B', up to the first index without a stage.
std::vector<StageRecord> readChain(const SessionMap& map, char chain);

// The 20 scalar lines in their fixed order.
std::string scalarLines(const SessionValues& values);
// The stage groups of one chain; plug-in stages without a module are written as muted only.
std::string chainLines(char chain, const std::vector<StageRecord>& stages);
// The stage groups a previous file held (migrated), to write again when the plug-ins cannot
// be asked for their state right now.
std::string keptChainLines(std::string_view previousFile);

}  // namespace sk_app
