/*
 * Checks how the session path is worked out from the environment and how a session file is written
 * to disk and read back. The path test changes HOME and XDG_CONFIG_HOME through a scope object
 * that restores them after each case, so cases do not affect one another. The file test works in a
 * fresh temporary folder and removes it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "dorvish/session.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvScope {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // it; nullopt records that the variable was unset.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvScope() {
    // Undone in reverse, so a name set twice ends with the value saved first.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

fs::path TempDir(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("dorvish-session-") + name + "-" + std::to_string(getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

}  // namespace

TEST(SessionFile, LivesInTheProductFolderOrNowhere) {
  const fs::path home = TempDir("home");
  struct Case {
    const char* what;
    const char* home;
    const char* xdg;
    std::string expected;
  };
  // An absolute XDG_CONFIG_HOME wins and a relative one falls back to HOME/.config, but without
  // HOME the path is empty even when XDG_CONFIG_HOME is usable.
  const Case cases[] = {
      {"XDG_CONFIG_HOME", home.c_str(), "/srv/conf", "/srv/conf/Kelvane Audio/KV Dorvish/standalone-session.dat"},
      {"HOME only", home.c_str(), nullptr, (home / ".config/Kelvane Audio/KV Dorvish/standalone-session.dat").string()},
      {"relative XDG_CONFIG_HOME", home.c_str(), "rel", (home / ".config/Kelvane Audio/KV Dorvish/standalone-session.dat").string()},
      {"no HOME", nullptr, "/srv/conf", ""},
  };
  for (const auto& c : cases) {
    EnvScope env;
    env.Set("HOME", c.home);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(spectrum::SessionFile(), c.expected) << c.what;
  }
  fs::remove_all(home);
}

TEST(SessionFile, WritesThroughATmpSiblingAndReadsBack) {
  const fs::path dir = TempDir("write");
  // The folders a/b do not exist yet, so the write has to create them.
  const std::string path = (dir / "a/b/standalone-session.dat").string();
  // The zero bytes would cut the data short if it were handled as a C string.
  const std::vector<uint8_t> bytes = {17, 0, 0, 0, 0xFF, 0, 42};
  ASSERT_TRUE(spectrum::WriteSessionFile(path, bytes));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  std::string back;
  ASSERT_TRUE(spectrum::ReadSessionFile(path, back));
  EXPECT_EQ(back, std::string(bytes.begin(), bytes.end()));

  // A folder in the way of the rename: the old content stays, the .tmp file goes.
  const std::string blocked = (dir / "blocked").string();
  fs::create_directories(fs::path(blocked) / "inside");
  EXPECT_FALSE(spectrum::WriteSessionFile(blocked, bytes));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(blocked + ".tmp"));

  EXPECT_FALSE(spectrum::WriteSessionFile("", bytes));
  EXPECT_FALSE(spectrum::ReadSessionFile((dir / "missing").string(), back));
  fs::remove_all(dir);
}
