/*
 * Keeps the on/off switch and the port in a small text file and reads them back. Loading passes
 * the whole file to the parser, which starts from the defaults and changes a field only for a line
 * it accepts, so a damaged file still gives a usable port. Saving writes what the serializer
 * returns, which the parser reads back unchanged for a port within its range.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dorvish/remote_server.h"
#include "dorvish/session.h"

namespace spectrum_ui {

std::string DefaultRemoteFile() {
  const std::string colours = DefaultColourFile();
  if (colours.empty()) return "";
  return (std::filesystem::path(colours).parent_path() / "remote.cfg").string();
}

namespace {

// A base-10 integer read as strtol reads it (leading white space, a sign), used up entirely;
// written out here so the C locale never has a say.
bool WholeNumber(const std::string& text, long& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Capping before the multiplication keeps v at or below 1000000009, which fits even a 32-bit
    // long.
    if (v > 100000000) v = 100000000;  // far outside every accepted port; no overflow
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

RemoteConfig ParseRemoteConfig(const std::string& text) {
  RemoteConfig c;
  size_t start = 0;
  // With no final newline, end becomes the size and start one more, which ends the loop:
  // "port=9000" gives end 9, start 10.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "enabled") {
      // The last such line wins, and one with another value switches off again; an unacceptable
      // port leaves the earlier one.
      c.enabled = value == "1";
    } else if (key == "port") {
      long p = 0;
      if (WholeNumber(value, p) && p >= 1024 && p <= 65000) c.port = static_cast<int>(p);
    }
  }
  return c;
}

std::string SerializeRemoteConfig(const RemoteConfig& c) {
  return std::string("enabled=") + (c.enabled ? "1" : "0") + "\nport=" + std::to_string(c.port) + "\n";
}

RemoteConfig LoadRemoteConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream all;
  all << in.rdbuf();
  return ParseRemoteConfig(all.str());
}

bool SaveRemoteConfig(const std::string& path, const RemoteConfig& c) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string text = SerializeRemoteConfig(c);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // A failed write must return here, before the rename, so the old file stays as it was.
    if (!out) return false;
  }
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace spectrum_ui
