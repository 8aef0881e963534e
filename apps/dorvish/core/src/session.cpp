/*
 * Builds the paths of the app's files and moves the session bytes to and from disk. Each path
 * starts from the settings folder, and an empty folder gives an empty path, which the read and
 * write functions refuse. Writing goes through a temporary file beside the target, so a save cut
 * short leaves the previous session whole.
 */
#include "dorvish/session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "kv/sys.h"

namespace spectrum {

std::string SettingsFolder() { return kv::sys::productFolder("KV Dorvish", kv::sys::HomeRule::EnvOnly); }

std::string SessionFile() {
  const std::string folder = SettingsFolder();
  return folder.empty() ? std::string() : kv::sys::joinPath(folder, "standalone-session.dat");
}

bool WriteSessionFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  // An empty buffer counts as written without calling fwrite. The rename below happens only after
  // a full write and flush.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool flushed = written && std::fflush(f) == 0;
  std::fclose(f);
  if (!flushed) return false;
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool ReadSessionFile(const std::string& path, std::string& bytes) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace spectrum

namespace spectrum_ui {
std::string DefaultColourFile() {
  const std::string folder = spectrum::SettingsFolder();
  return folder.empty() ? std::string() : kv::sys::joinPath(folder, "colours.cfg");
}
}  // namespace spectrum_ui
