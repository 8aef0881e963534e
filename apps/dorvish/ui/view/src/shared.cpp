/*
 * Holds the colour scheme, saved colour sets and user presets that the whole process shares, finds
 * their files, and turns the remote address into a QR code. The Shared functions load on their
 * first call and then hand out the same object, so an edit made through the reference lasts in
 * memory and reaches the disk when the matching SaveShared function is called.
 */
#include <filesystem>

#include "dorvish/pages.h"
#include "dorvish/session.h"
#include "dorvish/view.h"
#include "qrcodegen/qrcodegen.hpp"

namespace spectrum_ui {

namespace {

std::string Beside(const char* name) {
  // Derives the folder from the colour file, so the files stay together; an empty path is passed
  // on as empty.
  const std::string colours = DefaultColourFile();
  if (colours.empty()) return {};
  return (std::filesystem::path(colours).parent_path() / name).string();
}

}  // namespace

const char* const kManualUrl = "https://kelvane.audio/dorvish/manual";
const std::string kWebsiteUrl = std::string("https://") + kMakerSite;
const std::string kSupportMail = std::string("mailto:") + kMakerMail;

std::string DefaultSavedColoursFile() { return Beside("my-colours.cfg"); }
std::string DefaultPresetFile() { return Beside("presets.cfg"); }

ColourScheme& SharedColours() {
  static ColourScheme scheme = LoadColours(DefaultColourFile());
  return scheme;
}

bool SaveSharedColours() { return SaveColours(DefaultColourFile(), SharedColours()); }

std::vector<SavedColours>& SharedSavedColours() {
  static std::vector<SavedColours> saved = LoadSavedColours(DefaultSavedColoursFile());
  return saved;
}

bool SaveSharedSavedColours() { return SaveSavedColours(DefaultSavedColoursFile(), SharedSavedColours()); }

std::vector<Preset>& SharedPresets() {
  static std::vector<Preset> presets = LoadPresets(DefaultPresetFile());
  return presets;
}

bool SaveSharedPresets() { return SavePresets(DefaultPresetFile(), SharedPresets()); }

void BuildQr(const std::string& url, std::vector<bool>& modules, int32_t& size) {
  modules.clear();
  size = 0;
  if (url.empty()) return;
  const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(url.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
  const int n = qr.getSize();
  // Stored row by row, so module (x, y) lies at y * n + x; with n = 21, (3, 2) is entry 45.
  modules.resize(static_cast<size_t>(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) modules[static_cast<size_t>(y) * n + x] = qr.getModule(x, y);
  size = n;
}

bool RefreshQr(Model& model, std::string& lastUrl) {
  const std::string url = model.remote.Url();
  // An empty address equals the initial lastUrl and builds nothing.
  if (url == lastUrl) return false;
  lastUrl = url;
  BuildQr(url, model.qrModules, model.qrSize);
  return true;
}

}  // namespace spectrum_ui
