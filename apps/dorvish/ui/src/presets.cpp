/*
 * Supplies the built-in presets and turns the user's own into text and back, one preset to a line:
 * name, layout and index=value pairs, parted by tabs. ParsePresets and SerializePresets mirror
 * each other, so a change to the line's shape has to be made in both. LoadPresets and SavePresets
 * put a text file behind that pair. Numbers go through from_chars and to_chars, so the locale
 * cannot change the decimal point in the file.
 */
#include "dorvish/presets.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "dorvish/colours.h"

namespace spectrum_ui {

namespace {

// The result of Parse is not looked at, so a layout text passed in here has to be one that Parse
// accepts.
Preset Make(const char* name, const char* layoutText, std::vector<std::pair<int, double>> values) {
  Preset p;
  p.name = name;
  ModuleLayout::Parse(layoutText, p.layout);
  p.values = std::move(values);
  return p;
}

// A fixed set instead of isspace, whose answer follows the locale and which is undefined for a
// negative char.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The whole token as a base-10 integer.
bool ReadWholeInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;  // strtol takes a plus sign; keep the file reader as lenient
  const auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

}  // namespace

// Returns how many characters were used, leading blanks and sign included, or 0 with value left as
// it was. A caller that wants the whole text to be a number compares the result with its size:
// "-3,5 dB" gives -3.5 and returns 4.
size_t ReadNumber(const std::string& text, double& value) {
  std::string s = text;
  for (char& c : s)
    if (c == ',') c = '.';
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // from_chars takes no sign of its own besides '-', and never a second one.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) return 0;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (ec != std::errc() || ptr == s.data() + i) return 0;
  value = negative ? -v : v;
  return static_cast<size_t>(ptr - s.data());
}

// Built on the first call and shared from then on. ComputeLayout places kFactoryPresetCount menu
// rows ahead of the user's, so that constant has to agree with this list.
const std::vector<Preset>& FactoryPresets() {
  static const std::vector<Preset> presets = {
      Make("TRACKING", "T:H(V(H(2@0.6,4@0.4)@0.4,0@0.6)@0.75,3@0.25)", {{3, 2}, {7, 1}, {19, 0}, {1, -18}}),
      Make("MIXING", "T:H(V(2@0.46,7@0.54)@0.223,V(0@0.55,H(4@0.4,1@0.6)@0.45)@0.652,3@0.125)",
           {{3, 1}, {5, 1}, {19, 0}, {1, -18}, {12, 0}, {16, 3}, {46, 1}}),
      Make("MASTERING", "T:H(V(H(1@0.435,0@0.565)@0.6,H(4@0.215,7@0.217,6@0.568)@0.4)@0.89,3@0.11)",
           {{3, 0}, {5, 2}, {4, 3}, {16, 3}, {12, 0}, {46, 1}, {32, 0}, {45, 1}}),
  };
  return presets;
}

std::vector<Preset> ParsePresets(const std::string& text) {
  std::vector<Preset> list;
  size_t pos = 0;
  while (pos <= text.size()) {
    // Lines beyond the limit are ignored without an error, and saving the returned list then drops
    // them from the file.
    if (list.size() >= static_cast<size_t>(kMaxUserPresets)) break;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    const bool last = end == text.size();
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') {
      const size_t t1 = line.find('\t');
      // Without a first tab, t1 + 1 would wrap round to 0 and search the line from its start, so
      // npos is passed on instead.
      const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
      if (t2 != std::string::npos) {
        Preset p;
        p.name = CleanPresetName(line.substr(0, t1));
        // A blank name or a bad layout drops the whole line; a bad pair further on drops just that
        // pair.
        if (!p.name.empty() && ModuleLayout::Parse(line.substr(t1 + 1, t2 - t1 - 1), p.layout)) {
          const std::string rest = line.substr(t2 + 1);
          size_t i = 0;
          while (i < rest.size()) {
            while (i < rest.size() && IsBlank(rest[i])) ++i;
            size_t j = i;
            while (j < rest.size() && !IsBlank(rest[j])) ++j;
            if (j > i) {
              const std::string token = rest.substr(i, j - i);
              const size_t eq = token.find('=');
              int index = 0;
              double value = 0;
              if (eq != std::string::npos && ReadWholeInt(token.substr(0, eq), index) && index >= 0 &&
                  index <= 61) {
                const std::string number = token.substr(eq + 1);
                // The empty test matters: ReadNumber returns 0 for failure, which equals the size
                // of an empty text, so "5=" would pass as the value 0. The finite test is for
                // "inf" and "nan", which from_chars accepts.
                if (!number.empty() && !IsBlank(number[0]) && ReadNumber(number, value) == number.size() &&
                    std::isfinite(value))
                  p.values.emplace_back(index, value);
              }
            }
            i = j;
          }
          list.push_back(std::move(p));
        }
      }
    }
    if (last) break;
  }
  return list;
}

std::string SerializePresets(const std::vector<Preset>& presets) {
  std::string out = "# Dorvish presets 1\n";
  for (const Preset& p : presets) {
    // A name beginning with "#" gets a blank before it, or the reader would take its line for a
    // comment; the reader trims the blank away again.
    const std::string name = CleanPresetName(p.name);
    out += (name.rfind('#', 0) == 0 ? " " : "") + name + "\t" + p.layout.Serialize() + "\t";
    bool first = true;
    for (const auto& [index, value] : p.values) {
      char buf[64];
      // Six significant digits are kept, so 0.1234567 comes back from the file as 0.123457.
      const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
      out += (first ? "" : " ") + std::to_string(index) + "=" + std::string(buf, ec == std::errc() ? ptr : buf);
      first = false;
    }
    out += "\n";
  }
  return out;
}

// A file that cannot be read gives an empty list, the same as a file without presets.
std::vector<Preset> LoadPresets(const std::string& path) {
  std::string text;
  if (!ReadTextFile(path, text)) return {};
  return ParsePresets(text);
}

bool SavePresets(const std::string& path, const std::vector<Preset>& presets) {
  return WriteTextFile(path, SerializePresets(presets));
}

}  // namespace spectrum_ui
