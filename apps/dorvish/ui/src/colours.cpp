/*
 * Colours are kept as numbered slots, and six built-in themes give a value for each slot. A scheme
 * holds one global set of slot colours plus a separate copy per module, so a module can differ
 * from the rest. SerializeColours turns a scheme into key=value lines, and ParseColours reads them
 * back, gathering overrides first and laying them over the themes at the end. Named five-colour
 * sets have a tab-separated format of their own, and StoreSavedColours guards their list both
 * while parsing and when called directly. Both formats reach the disk through ReadTextFile and
 * WriteTextFile, which replaces a file by renaming a finished temporary one.
 */
#include "dorvish/colours.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace spectrum_ui {

namespace {

// The casts keep the low eight bits of each shifted value, so 0x60AAFF becomes 0x60, 0xAA and
// 0xFF, and bits above the 24th are dropped.
constexpr Rgb Hex(uint32_t v) {
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// One row per slot, one column per theme, as the theme table lists them.
constexpr uint32_t kThemeColours[kColourSlots][6] = {
    {0x3EE8F2, 0x60AAFF, 0xFFB74A, 0xE4E6EA, 0x56B4E9, 0x50FF6E},
    {0xB2F8FC, 0xC4DEFF, 0xFFE2A8, 0x9699A0, 0xE69F00, 0x6EFF96},
    {0xFFB74A, 0xFF78AA, 0xFF5C50, 0xFFB74A, 0xF0E442, 0xFFD640},
    {0x3EE8F2, 0x78B4FF, 0xFFAA3C, 0xD2D6DC, 0x56B4E9, 0x6EFF96},
    {0xFFFFFF, 0xC8DCFF, 0xFFECD2, 0xFFFFFF, 0xFFFFFF, 0x6EFF96},
    {0x3EE8F2, 0x60AAFF, 0xFFB74A, 0xE4E6EA, 0x56B4E9, 0x50FF6E},
    {0xB2F8FC, 0xC4DEFF, 0xFFE2A8, 0x9699A0, 0xCC79A7, 0xBEFF46},
    {0xFFB74A, 0xFF78AA, 0x3EE8F2, 0xFFB74A, 0xF0E442, 0xFFD640},
    {0x78E68C, 0x78E68C, 0x78E68C, 0x78E68C, 0x009E73, 0x50FF6E},
    {0xFF5A50, 0xFF5C50, 0xFF5C50, 0xFF5C50, 0xD55E00, 0xFF3E2E},
    {0x3EE8F2, 0xC4DEFF, 0xFFB74A, 0xF0F1F3, 0xF0E442, 0x6EFF96},
    {0xD6D8DC, 0xC8DCFF, 0xFFECD2, 0xC8CACE, 0xFFFFFF, 0xAAFFBE},
    {0xFF5A50, 0xFF78AA, 0xFF5C50, 0xFF5C50, 0xD55E00, 0xFF3E2E},
    {0x1E2024, 0x1A1E26, 0x24201C, 0x1E1F21, 0x141414, 0x121814},
    {0xFF5A50, 0xFF5C50, 0xFF5C50, 0xFF5C50, 0xD55E00, 0xFF3E2E},
    {0x1B4247, 0x23344A, 0x463722, 0x404145, 0x203645, 0x1F472A},
    {0x2C959C, 0x416FA4, 0xA27736, 0x929397, 0x3B7597, 0x37A34C},
    {0x3EE8F2, 0x60AAFF, 0xFFB74A, 0xE4E6EA, 0x56B4E9, 0x50FF6E},
    {0xFFB74A, 0xFF78AA, 0xFF5C50, 0xFFB74A, 0xF0E442, 0xFFD640},
    {0xFFFAEC, 0xFFFAEC, 0xFFFAEC, 0xFFFAEC, 0xFFFAEC, 0xFFFAEC},
    {0x3EE8F2, 0x60AAFF, 0xFFB74A, 0xE4E6EA, 0x56B4E9, 0x50FF6E},
    {0xFFB74A, 0xC4DEFF, 0xFFE2A8, 0x9699A0, 0xF0E442, 0xFFD640},
    {0xFF5A50, 0xFF78AA, 0xFF5C50, 0xFF5C50, 0xD55E00, 0xFF3E2E},
    {0xE4E6EA, 0xFFFFFF, 0x3EE8F2, 0xFFB74A, 0xCC79A7, 0xFF9628},
    {0xFFFFFF, 0xC8DCFF, 0xFFECD2, 0xFFFFFF, 0xFFFFFF, 0x6EFF96},
};

// The position in this list is the slot number, so the order must match the rows of kThemeColours.
// Slots also run in blocks of five per colour group: group 1 owns slots 5 to 9, "shortterm" to
// "over". The words are stored in files, and ParseColours skips a key it does not know, so
// renaming one loses the colours saved under it.
const char* const kKeys[kColourSlots] = {
    "curve1",  "curve2",   "hold",   "glow",     "grid",    "shortterm", "momentary",
    "target",  "intarget", "over",   "needle",   "vuscale", "vured",     "vuface",
    "vupeak",  "sgquiet",  "sgmiddle", "sgloud", "sgpeak",  "sgtop",     "phin",
    "phwide",  "phout",    "phhold", "phgrid"};

// The position is the index into vintageDetails and kVintageDefaults.
const char* const kDetailKeys[4] = {"vintage.wear", "vintage.glow", "vintage.lamp", "vintage.flicker"};

// Returns 0 to 15, or -1 for a character that is not a hexadecimal digit, which ReadHex uses to
// refuse the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly six hexadecimal digits of either case.
bool ReadHex(const std::string& text, Rgb& out) {
  // The length check also means v takes in at most 24 bits and cannot overflow. out is written
  // only after all six digits have passed, so a refused text leaves the caller's colour as it was.
  if (text.size() != 6) return false;
  uint32_t v = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  out = Hex(v);
  return true;
}

// The zero padding matters because ReadHex insists on six digits: a channel of 5 must come out as
// "05". Six digits and the terminator fit the eight bytes.
std::string WriteHex(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

// One or two decimal digits (a leading zero allowed) naming a module slot 0-15.
bool ReadSlot(const std::string& text, int& slot) {
  // Limiting the text to two characters keeps v at 99 or below before the range test. "7" and "07"
  // both give 7, while "16" and "007" are refused and slot stays untouched.
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 15) return false;
  slot = v;
  return true;
}

// The match is exact, so "ice" does not find ICE. -1 tells ParseColours to ignore the line.
int ThemeIndex(const std::string& name) {
  for (int t = 0; t < 6; ++t)
    if (name == Themes()[t].name) return t;
  return -1;
}

// Returns the slot number for an exact, case-sensitive match, or -1 for an unknown key.
int KeyIndex(const std::string& key) {
  for (int i = 0; i < kColourSlots; ++i)
    if (key == kKeys[i]) return i;
  return -1;
}

// Lines split at line feeds, one carriage return dropped at each end.
template <typename F>
void ForEachLine(const std::string& text, F&& f) {
  // The last line is passed on even without a line feed. A text that ends in a line feed gives one
  // more call with an empty line, and so does an empty text, which is why the callbacks return
  // early on empty lines.
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    f(line);
    if (end == text.size()) break;
    pos = end + 1;
  }
}

// A run of blanks counts as one separator, so two spaces between colours do no harm and no empty
// token is produced. Blanks at the end leave i equal to j, and nothing is added.
std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !blank(text[j])) ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Upper changes only the letters a to z, so accented letters have to match byte for byte.
bool SameIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

}  // namespace

// The table is built on the first call and kept for the life of the program, so the returned
// reference stays valid. The names must stand in the order of the columns of kThemeColours,
// because k indexes both.
const std::array<Theme, 6>& Themes() {
  static const std::array<Theme, 6> themes = [] {
    const char* names[6] = {"KELVANE", "ICE", "AMBER", "MONO", "CONTRAST", "CLASSIC"};
    std::array<Theme, 6> t{};
    for (int k = 0; k < 6; ++k) {
      t[k].name = names[k];
      // The source table is indexed slot first and theme second, the reverse of the result, so the
      // indices swap here.
      for (int i = 0; i < kColourSlots; ++i) t[k].colours[i] = Hex(kThemeColours[i][k]);
    }
    return t;
  }();
  return themes;
}

// A slot outside the table gives an empty string, not a null pointer.
const char* ColourKey(int slot) { return slot >= 0 && slot < kColourSlots ? kKeys[slot] : ""; }
const char* VintageDetailKey(int detail) { return detail >= 0 && detail < 4 ? kDetailKeys[detail] : ""; }

// Maps a colour group to the number of the module it colours. Groups 3 and 4 belong to modules 6
// and 9, so the two numberings must not be mixed up. A group outside 0 to 4 is clamped, so 7 is
// treated as 4 and gives 9.
int ColourGroupKind(int group) {
  static constexpr int kinds[5] = {0, 1, 2, 6, 9};
  return kinds[std::clamp(group, 0, 4)];
}

// The reverse of ColourGroupKind. Modules without a group of their own, such as 3, give -1, and
// the settings page then offers no colour picker for them.
int ColourGroupOf(int module) {
  for (int g = 0; g < 5; ++g)
    if (ColourGroupKind(g) == module) return g;
  return -1;
}

// A new scheme is theme 0 throughout. A module skin of -1 means that the module follows the global
// skin.
ColourScheme::ColourScheme() {
  ApplyTheme(0);
  moduleSkin.fill(-1);
}

// Replaces the global colours and those of every module, so earlier single changes are lost. The
// skins, the vintage details and the surface light are not touched.
void ColourScheme::ApplyTheme(int t) {
  theme = std::clamp(t, 0, 5);
  colours = Themes()[theme].colours;
  moduleColours.fill(colours);
  moduleTheme.fill(static_cast<int8_t>(theme));
}

// The module's own skin wins when it is 0 or more; -1 or a module number out of range falls back
// to the global skin. The result is always 0 or 1, because a stored value other than 1 counts as
// 0.
int ColourScheme::Skin(int module) const {
  if (module >= 0 && module < kModuleSlots && moduleSkin[module] >= 0) return moduleSkin[module] == 1 ? 1 : 0;
  return skin == 1 ? 1 : 0;
}

// Tabs and line ends are taken out because the saved-set format uses them to separate fields and
// lines. Spaces are trimmed at both ends, and a name with nothing else in it becomes empty, which
// StoreSavedColours refuses.
std::string CleanPresetName(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  s = s.substr(first, s.find_last_not_of(' ') - first + 1);
  // The limit counts bytes, not characters. s[32] is the first byte to be left out, and if it is a
  // UTF-8 continuation byte the cut moves back to the start of that character. A three-byte
  // character at bytes 31 to 33 therefore goes entirely, leaving 31 bytes.
  if (s.size() > 32) {
    // Cut before the character that would not fit whole, never inside one.
    size_t cut = 32;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    // A cut after a blank would leave one at the end, and the name would change when cleaned again.
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }
  return s;
}

// Works on bytes and ignores the locale, so UTF-8 sequences pass through unchanged.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Lines may come in any order. A "theme" line resets everything through ApplyTheme, so the colours
// found are held back and laid on after the last line; applied at once, they would be wiped by a
// theme line further down. Unknown keys, "version" among them, are skipped.
ColourScheme ParseColours(const std::string& text) {
  ColourScheme s;
  std::array<Rgb, kColourSlots> pending{};
  std::array<bool, kColourSlots> set{};
  std::array<int, kModuleSlots> pendingTheme;
  pendingTheme.fill(-1);
  struct Entry {
    int slot, colour;
    Rgb value;
  };
  std::vector<Entry> entries;

  ForEachLine(text, [&](const std::string& line) {
    if (line.empty() || line[0] == '#') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    int slot = 0;
    if (key == "theme") {
      const int t = ThemeIndex(value);
      if (t >= 0) s.ApplyTheme(t);
    } else if (key == "skin") {
      // A value other than "vintage" selects the modern skin, whereas an unknown theme name leaves
      // the theme as it was.
      s.skin = value == "vintage" ? 1 : 0;
    } else if (key == "surface.light") {
      s.surfaceLight = value != "off";
    } else if (std::find(std::begin(kDetailKeys), std::end(kDetailKeys), key) != std::end(kDetailKeys)) {
      const int d = static_cast<int>(std::find(std::begin(kDetailKeys), std::end(kDetailKeys), key) - std::begin(kDetailKeys));
      // Just a single digit from 0 to 2 is accepted; with another value the detail keeps what it
      // had.
      if (value.size() == 1 && value[0] >= '0' && value[0] <= '2') s.vintageDetails[d] = value[0] - '0';
    } else if (key.rfind("theme.", 0) == 0) {
      const int t = ThemeIndex(value);
      if (ReadSlot(key.substr(6), slot) && t >= 0) pendingTheme[slot] = t;
    } else if (key.find('.') != std::string::npos && key[0] >= '0' && key[0] <= '9') {
      // A key of the form slot.colour, such as "6.glow", which is module 6 and slot 3. The
      // condition reads key[0] after a dot was found, so the key cannot be empty there, and the
      // digit test keeps "skin.6" out of this branch.
      const size_t dot = key.find('.');
      Rgb c;
      const int i = KeyIndex(key.substr(dot + 1));
      if (ReadSlot(key.substr(0, dot), slot) && i >= 0 && ReadHex(value, c)) entries.push_back({slot, i, c});
    } else if (key.rfind("skin.", 0) == 0) {
      if (ReadSlot(key.substr(5), slot)) s.moduleSkin[slot] = value == "vintage" ? 1 : 0;
    } else if (const int i = KeyIndex(key); i >= 0) {
      // The last line for a key decides. If its value cannot be read, the slot goes back to the
      // theme's colour, even if an earlier line was good.
      set[i] = ReadHex(value, pending[i]);
    }
  });

  // Global colours go on first, because the modules without a theme line copy them in the next
  // loop.
  for (int i = 0; i < kColourSlots; ++i)
    if (set[i]) s.colours[i] = pending[i];
  // A module with its own theme line starts from that theme's plain colours and does not take the
  // global changes. The others copy the global set, changes included.
  for (int k = 0; k < kModuleSlots; ++k) {
    if (pendingTheme[k] >= 0) {
      s.moduleTheme[k] = static_cast<int8_t>(pendingTheme[k]);
      s.moduleColours[k] = Themes()[pendingTheme[k]].colours;
    } else {
      s.moduleTheme[k] = static_cast<int8_t>(s.theme);
      s.moduleColours[k] = s.colours;
    }
  }
  // Single module colours come last, since the loop above has just overwritten whole modules. They
  // run in file order, so the later of two lines for the same slot wins.
  for (const Entry& e : entries) s.moduleColours[e.slot][e.colour] = e.value;
  return s;
}

// Global colours are written in full, but a module gets its theme name and then only the slots
// that differ from that theme. A module on ICE with one changed slot gives "theme.3=ICE" and a
// single "3.glow=" line. Since each module has a theme line, ParseColours starts it from the same
// base that was compared here.
std::string SerializeColours(const ColourScheme& s) {
  std::string out = "# Kelvane Audio Dorvish colours\nversion=1\n";
  out += std::string("theme=") + Themes()[std::clamp(s.theme, 0, 5)].name + "\n";
  out += std::string("skin=") + (s.skin == 1 ? "vintage" : "modern") + "\n";
  for (int d = 0; d < 4; ++d)
    if (s.vintageDetails[d] != kVintageDefaults[d])
      out += std::string(kDetailKeys[d]) + "=" + std::to_string(s.vintageDetails[d]) + "\n";
  if (!s.surfaceLight) out += "surface.light=off\n";
  // Modules that follow the global skin get no line, so they still follow it after loading.
  for (int k = 0; k < kModuleSlots; ++k)
    if (s.moduleSkin[k] >= 0)
      out += "skin." + std::to_string(k) + "=" + (s.moduleSkin[k] == 1 ? "vintage" : "modern") + "\n";
  for (int i = 0; i < kColourSlots; ++i) out += std::string(kKeys[i]) + "=" + WriteHex(s.colours[i]) + "\n";
  for (int k = 0; k < kModuleSlots; ++k) {
    const Theme& t = Themes()[std::clamp<int>(s.moduleTheme[k], 0, 5)];
    out += "theme." + std::to_string(k) + "=" + t.name + "\n";
    for (int i = 0; i < kColourSlots; ++i)
      if (!(s.moduleColours[k][i] == t.colours[i]))
        out += std::to_string(k) + "." + kKeys[i] + "=" + WriteHex(s.moduleColours[k][i]) + "\n";
  }
  return out;
}

// Binary mode keeps the line ends as they are, and ForEachLine drops the carriage returns. An
// empty file counts as read; false means the path was empty, the file did not open or reading
// failed.
bool ReadTextFile(const std::string& path, std::string& text) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The text goes to a temporary file beside the target and is renamed after a complete write, so a
// write that fails halfway leaves the file at path as it was.
bool WriteTextFile(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  std::error_code ec;
  // The error code is not examined, because a folder that could not be made shows up when the
  // temporary file fails to open.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Output is buffered, so a full disk may show only at the flush or the close; the state is
    // therefore tested after both. The block also ends the stream before the file is renamed.
    out.flush();
    out.close();
    if (out.fail()) return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// A file that cannot be read gives the default scheme, so the caller cannot tell a first start
// from a failed read.
ColourScheme LoadColours(const std::string& path) {
  std::string text;
  if (!ReadTextFile(path, text)) return ColourScheme();
  return ParseColours(text);
}

bool SaveColours(const std::string& path, const ColourScheme& scheme) {
  return WriteTextFile(path, SerializeColours(scheme));
}

// A line holds a group digit, a tab, the name, a tab and five colours separated by blanks. A line
// that breaks the form is skipped, and the rest are still read.
std::vector<SavedColours> ParseSavedColours(const std::string& text) {
  std::vector<SavedColours> sets;
  ForEachLine(text, [&](const std::string& line) {
    if (line.empty() || line[0] == '#') return;
    // The first tab must be the second character, which limits the group to one digit and
    // guarantees that the search from position 2 starts inside the line or at its end.
    if (line.find('\t') != 1) return;
    const size_t second = line.find('\t', 2);
    if (second == std::string::npos) return;
    if (line[0] < '0' || line[0] > '4') return;
    SavedColours set;
    set.group = line[0] - '0';
    set.name = CleanPresetName(line.substr(2, second - 2));
    const std::vector<std::string> tokens = SplitBlanks(line.substr(second + 1));
    // Tokens after the fifth are ignored.
    if (tokens.size() < 5) return;
    for (int i = 0; i < 5; ++i)
      if (!ReadHex(tokens[i], set.colours[i])) return;
    // Going through StoreSavedColours applies the same rules as saving: empty names are dropped, a
    // repeated name replaces the earlier set, and the limit per group holds.
    StoreSavedColours(sets, set);
  });
  return sets;
}

// The name is cleaned once more, since a tab inside it would shift the fields when the line is
// read.
std::string SerializeSavedColours(const std::vector<SavedColours>& sets) {
  std::string out = "# Dorvish module colours 1\n";
  for (const SavedColours& s : sets) {
    out += std::to_string(s.group) + "\t" + CleanPresetName(s.name) + "\t";
    for (int i = 0; i < 5; ++i) out += (i ? " " : "") + WriteHex(s.colours[i]);
    out += "\n";
  }
  return out;
}

std::vector<SavedColours> LoadSavedColours(const std::string& path) {
  std::string text;
  if (!ReadTextFile(path, text)) return {};
  return ParseSavedColours(text);
}

bool SaveSavedColours(const std::string& path, const std::vector<SavedColours>& sets) {
  return WriteTextFile(path, SerializeSavedColours(sets));
}

// The search for the same name comes before the limit, so a set in a full group can still be
// replaced. Replacing keeps the place in the list but takes over the new spelling. False means an
// empty name or a full group.
bool StoreSavedColours(std::vector<SavedColours>& sets, const SavedColours& set) {
  if (set.name.empty()) return false;
  int inGroup = 0;
  for (SavedColours& s : sets) {
    if (s.group != set.group) continue;
    if (SameIgnoringCase(s.name, set.name)) {
      s = set;
      return true;
    }
    ++inGroup;
  }
  if (inGroup >= kMaxSavedPerGroup) return false;
  sets.push_back(set);
  return true;
}

// Group g owns slots 5g to 5g+4: group 3 writes slots 15 to 19 of module 6. The module's theme
// stays, so SerializeColours stores the new values as differences from it.
void ApplySavedColours(ColourScheme& scheme, const SavedColours& set) {
  const int g = std::clamp(set.group, 0, 4);
  const int k = std::min(ColourGroupKind(g), kModuleSlots - 1);
  for (int i = 0; i < 5; ++i) scheme.moduleColours[k][5 * g + i] = set.colours[i];
}

// The settings page hit test accepts chip numbers 0 to 11, so a change in the number of chips has
// to be made there too.
const std::array<Rgb, 12>& QuickColours() {
  static const std::array<Rgb, 12> chips = {Hex(0x3EE8F2), Hex(0xB2F8FC), Hex(0x60AAFF), Hex(0x9678FF),
                                            Hex(0xE66EFF), Hex(0xFF78AA), Hex(0xFF5C50), Hex(0xFFB74A),
                                            Hex(0xF0E442), Hex(0x82E66E), Hex(0x3CD2A0), Hex(0xE4E6EA)};
  return chips;
}

}  // namespace spectrum_ui
