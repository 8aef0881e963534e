/*
 * Pins down the small key=value text that holds the switch and the port of the remote display. A
 * table feeds whole file texts to ParseRemoteConfig, where a line that is not accepted leaves the
 * value read so far, starting from disabled and port 8470. A second test takes a config through
 * SaveRemoteConfig and LoadRemoteConfig on a real path and compares the exact bytes in between.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dorvish/remote_server.h"

using spectrum_ui::ParseRemoteConfig;
using spectrum_ui::RemoteConfig;

// Refusal works line by line: with port=9000 and then port=80, the 80 lies below the lower limit
// of 1024 and 9000 stays, with no return to 8470. Each row states both fields, so a bad port that
// also disturbed the switch would show.
TEST(RemoteConfig, EdgeLinesOfTheFileReadAsTheFeatureExpects) {
  struct Case {
    const char* what;
    std::string text;
    bool enabled;
    int port;
  } cases[] = {
      {"empty file", "", false, 8470},
      {"defaults written", "enabled=0\nport=8470\n", false, 8470},
      {"switched on", "enabled=1\nport=8470\n", true, 8470},
      {"true is not 1", "enabled=true\n", false, 8470},
      {"a space before the 1", "enabled 1\n", false, 8470},
      {"space inside the value", "enabled= 1\n", false, 8470},
      {"01 is not 1", "enabled=01\n", false, 8470},
      {"Windows line ends", "enabled=1\r\nport=9000\r\n", true, 9000},
      {"port 80 is refused", "port=80\n", false, 8470},
      {"port 65001 is refused", "port=65001\n", false, 8470},
      {"port 8080x is refused", "port=8080x\n", false, 8470},
      {"empty port is refused", "port=\n", false, 8470},
      {"leading space is allowed", "port= 9000\n", false, 9000},
      {"a sign is allowed", "port=+9001\n", false, 9001},
      {"limits are inclusive", "port=1024\n", false, 1024},
      {"upper limit", "port=65000\n", false, 65000},
      {"a refused port keeps the earlier one", "port=9000\nport=80\n", false, 9000},
      {"later lines win", "enabled=1\nenabled=0\nport=9000\nport=9100", false, 9100},
      {"unknown keys and junk are skipped", "# remote\nnoise\ncolour=red\nenabled=1\n", true, 8470},
      {"huge numbers do not wrap", "port=99999999999999999999999\n", false, 8470},
      {"negative", "port=-9000\n", false, 8470},
  };
  for (const auto& c : cases) {
    const RemoteConfig r = ParseRemoteConfig(c.text);
    EXPECT_EQ(r.enabled, c.enabled) << c.what;
    EXPECT_EQ(r.port, c.port) << c.what;
  }
}

TEST(RemoteConfig, SavingWritesTwoLinesThroughATemporaryFileAndLoadingReadsThemBack) {
  // The process id keeps runs side by side out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("kv-dorvish-remote-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // Neither the directory nor sub exists yet, so saving has to create both levels.
  const auto path = (dir / "sub" / "remote.cfg").string();
  EXPECT_EQ(spectrum_ui::LoadRemoteConfig(path).port, 8470);  // missing: defaults
  ASSERT_TRUE(spectrum_ui::SaveRemoteConfig(path, RemoteConfig{true, 9123}));
  // Binary mode, so that the line ends are compared as they were written.
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "enabled=1\nport=9123\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  const RemoteConfig back = spectrum_ui::LoadRemoteConfig(path);
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.port, 9123);
  EXPECT_FALSE(spectrum_ui::SaveRemoteConfig("", RemoteConfig{}));
  EXPECT_EQ(spectrum_ui::SerializeRemoteConfig(RemoteConfig{}), "enabled=0\nport=8470\n");
  std::filesystem::remove_all(dir);
}
