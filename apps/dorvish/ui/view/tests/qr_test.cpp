// The remote address as a QR code: built with qrcodegen, drawn to a PNG with a four-module quiet
// zone and read back by zbarimg, which knows nothing of our code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dorvish/view.h"
#include "kv/canvas.h"

using namespace spectrum_ui;

namespace {

// Returns the command's standard output without trailing line breaks. A failed popen and a command
// that prints nothing both give an empty string, and the exit status is dropped.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Modules are row-major, so column x of row y is at y * size + x, and true means dark.
bool WritePng(const std::vector<bool>& modules, int size, const std::string& path) {
  constexpr int kScale = 8, kQuiet = 4;
  // The quiet zone counts on both sides: a 21-module code gives (21 + 8) * 8 = 232 pixels.
  const int side = (size + 2 * kQuiet) * kScale;
  NVGcontext* vg = nvgCreateCanvas(0);
  nvgBeginFrame(vg, float(side), float(side), 1);
  // The white background supplies both the quiet zone and the light modules, since only dark ones
  // are drawn.
  kv::canvas::clear(vg, nvgRGB(255, 255, 255));
  nvgBeginPath(vg);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (modules[size_t(y) * size + x]) nvgRect(vg, float((x + kQuiet) * kScale), float((y + kQuiet) * kScale), kScale, kScale);
  nvgFillColor(vg, nvgRGB(0, 0, 0));
  nvgFill(vg);
  nvgEndFrame(vg);
  std::string error;
  const bool ok = kv::canvas::writePng(vg, path, error);
  nvgDeleteCanvas(vg);
  return ok;
}

}  // namespace

TEST(RemoteQr, TheAddressDecodesFromThePictureOfItsCode) {
  std::vector<bool> modules;
  int32_t size = 0;
  BuildQr("http://192.168.1.20:8470", modules, size);
  // 21 modules is the smallest standard QR side; the two assertions also keep the indexing below
  // in bounds.
  ASSERT_GE(size, 21);
  ASSERT_EQ(modules.size(), size_t(size) * size);
  // The finder pattern in the top-left corner: a dark ring around a light ring around a dark core.
  EXPECT_TRUE(modules[0]);
  EXPECT_FALSE(modules[size_t(1) * size + 1]);
  EXPECT_TRUE(modules[size_t(3) * size + 3]);
  // Skipping here, after the matrix checks, lets those run even without the decoder.
  if (Shell("command -v zbarimg").empty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  // The process id keeps parallel runs from sharing a picture.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("dorvish-qr-" + std::to_string(getpid()) + ".png")).string();
  ASSERT_TRUE(WritePng(modules, size, path));
  EXPECT_EQ(Shell("zbarimg --quiet --raw '" + path + "' 2>/dev/null"), "http://192.168.1.20:8470");
  std::filesystem::remove(path);
}

TEST(RemoteQr, IsRebuiltOnlyWhenTheAddressChanges) {
  Model m;
  std::string last;
  struct Step {
    const char* address;
    int port;
    bool rebuilt;
    bool code;
  };
  // Order matters, because the model and last carry over between steps. Clearing the address at
  // the end counts as a rebuild that leaves no code.
  const Step steps[] = {
      {"", 0, false, false},          {"192.168.1.20", 0, false, false}, {"192.168.1.20", 8470, true, true},
      {"192.168.1.20", 8470, false, true}, {"192.168.1.20", 8471, true, true}, {"", 8471, true, false},
  };
  for (const Step& s : steps) {
    m.remote.address = s.address;
    m.remote.port = s.port;
    EXPECT_EQ(RefreshQr(m, last), s.rebuilt) << s.address << ":" << s.port;
    EXPECT_EQ(m.qrSize > 0, s.code) << s.address << ":" << s.port;
    // Without a code, size 0 requires an empty module list.
    EXPECT_EQ(m.qrModules.size(), size_t(m.qrSize) * m.qrSize);
  }
  m.remote = {};
  EXPECT_EQ(m.remote.Url(), "");
  m.remote.address = "10.0.0.2";
  m.remote.port = 8485;
  EXPECT_EQ(m.remote.Url(), "http://10.0.0.2:8485");
}
