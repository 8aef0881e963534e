// KV Dorvish on a real GTK window of a private X display: a window the user moved and sized
// reopens there at that size, and its session keeps the size; a session's size opens the
// window at that size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dorvish/shell.h"
#include "kv/apphost/testing/window_run.h"
#include "kv/scoped_env.h"

namespace fs = std::filesystem;
using kv::apphost::testing::WindowLook;

namespace {

fs::path SessionPath(const kv::test::TempHome& home) {
  return home.root / "config" / "Kelvane Audio" / "KV Dorvish" / "standalone-session.dat";
}

// The version and editor size at the start of the session file, as "v17 1400x875 @1".
std::string SessionSize(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < 16) return "no session";
  int32_t v = 0, w = 0, h = 0;
  float s = 0;
  std::memcpy(&v, bytes.data(), 4);
  std::memcpy(&w, bytes.data() + 4, 4);
  std::memcpy(&h, bytes.data() + 8, 4);
  std::memcpy(&s, bytes.data() + 12, 4);
  return "v" + std::to_string(v) + " " + std::to_string(w) + "x" + std::to_string(h) + " @" + std::to_string(int(s));
}

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

TEST(DorvishWindowMemory, AWindowMovedAndSizedByTheUserReopensThereAtThatSize) {
  std::string reason;
  if (!kv::apphost::testing::CanShowWindows(reason)) GTEST_SKIP() << reason;
  kv::test::TempHome home("dorvish-window-memory");
  const WindowLook closed = kv::apphost::testing::RunAndLook(spectrum::DorvishShell(), [](auto& driver, auto main) {
    kv::apphost::testing::MoveResizeThroughX(driver.topXid(main), 150, 100, 1400, 900);
  });
  ASSERT_EQ(closed.width, 1400) << closed.text();
  ASSERT_EQ(closed.height, 900) << closed.text();
  EXPECT_EQ(Size(closed.graphicsWidth, closed.graphicsHeight), Size(closed.clientWidth, closed.clientHeight));
  const std::string clientSize = Size(closed.clientWidth, closed.clientHeight);
  EXPECT_EQ(SessionSize(SessionPath(home)), "v17 " + clientSize + " @1");

  const WindowLook reopened = kv::apphost::testing::RunAndLook(spectrum::DorvishShell(), {});
  EXPECT_EQ(reopened.text(), closed.text());
  // And the next start finds the same size again, not the design size written back.
  EXPECT_EQ(SessionSize(SessionPath(home)), "v17 " + clientSize + " @1");
}

TEST(DorvishWindowMemory, TheSessionsEditorSizeOpensTheWindowAtThatSize) {
  std::string reason;
  if (!kv::apphost::testing::CanShowWindows(reason)) GTEST_SKIP() << reason;
  struct Case {
    int32_t version, width, height;
    const char* opens;  // the client area and the graphics
  };
  const Case cases[] = {
      {3, 1400, 900, "1400x900"},
      {17, 1000, 700, "1000x700"},
      {3, 800, 400, "900x540"},  // held to the window's limits
  };
  for (const auto& c : cases) {
    kv::test::TempHome home("dorvish-window-session");
    fs::create_directories(SessionPath(home).parent_path());
    {
      std::ofstream f(SessionPath(home), std::ios::binary);
      const float scale = 1.0f;
      f.write(reinterpret_cast<const char*>(&c.version), 4);
      f.write(reinterpret_cast<const char*>(&c.width), 4);
      f.write(reinterpret_cast<const char*>(&c.height), 4);
      f.write(reinterpret_cast<const char*>(&scale), 4);
      // Version 17 carries a layout text (none here, SPECTRUM alone); the parameters stay at 0.
      if (c.version == 17) f.write("\0\0\0\0", 4);
      const double zero = 0;
      for (int i = 0; i < (c.version == 3 ? 20 : 62); ++i) f.write(reinterpret_cast<const char*>(&zero), 8);
    }
    const WindowLook look = kv::apphost::testing::RunAndLook(spectrum::DorvishShell(), {});
    EXPECT_EQ(Size(look.clientWidth, look.clientHeight), c.opens) << c.version << " " << look.text();
    EXPECT_EQ(Size(look.graphicsWidth, look.graphicsHeight), c.opens) << c.version << " " << look.text();
    EXPECT_EQ(SessionSize(SessionPath(home)), std::string("v17 ") + c.opens + " @1") << c.version;
  }
}
