// The home rules against every combination of account record and HOME. The program answers
// the account lookup itself (it defines getpwuid_r, which the static kv_sys resolves to), so
// the cases without an account record, or with an empty home in it, can be run at all.
#include <kv/scoped_env.h>
#include "kv/sys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>

namespace {
// Null: the account has no record; otherwise the home field of its record.
const char* g_accountHome = nullptr;
}  // namespace

extern "C" int getpwuid_r(uid_t uid, struct passwd* pw, char* buf, size_t len, struct passwd** result) {
    *result = nullptr;
    if (!g_accountHome) return 0;  // no entry: success with a null result, as glibc answers
    const size_t n = std::strlen(g_accountHome) + 1;
    if (n > len) return ERANGE;
    std::memcpy(buf, g_accountHome, n);
    std::memset(pw, 0, sizeof *pw);
    pw->pw_uid = uid;
    pw->pw_dir = buf;
    *result = pw;
    return 0;
}

using namespace kv::sys;

namespace {
using EnvGuard = kv::test::ScopedEnv;

void setOrUnset(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}
}  // namespace

TEST(HomeRules, EachRuleTakesAccountAndHomeInItsOwnOrder) {
    EnvGuard h("HOME"), x("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_HOME");
    struct Case {
        const char* account;  // null: no record
        const char* home;     // null: unset
        const char* envOnly;
        const char* envThenAccount;
        const char* accountThenEnv;
    } cases[] = {
        {"/acct", "/env", "/env", "/env", "/acct"},
        {"/acct", nullptr, "", "/acct", "/acct"},
        {"/acct", "", "", "/acct", "/acct"},
        {nullptr, "/env", "/env", "/env", "/env"},
        {"", "/env", "/env", "/env", "/env"},
        {nullptr, nullptr, "", "", ""},
        {"", nullptr, "", "", ""},
        {nullptr, "", "", "", ""},
    };
    for (const Case& c : cases) {
        g_accountHome = c.account;
        setOrUnset("HOME", c.home);
        const std::string label = std::string("account ") + (c.account ? c.account : "(none)") + ", HOME " +
                                  (c.home ? c.home : "(unset)");
        EXPECT_EQ(homeFolder(HomeRule::EnvOnly), c.envOnly) << label;
        EXPECT_EQ(homeFolder(HomeRule::EnvThenAccount), c.envThenAccount) << label;
        EXPECT_EQ(homeFolder(HomeRule::AccountThenEnv), c.accountThenEnv) << label;
    }
    g_accountHome = nullptr;
}

TEST(HomeRules, AccountFirstRuleAlwaysHasASettingsBase) {
    EnvGuard h("HOME"), x("XDG_CONFIG_HOME");
    struct Case {
        const char* account;
        const char* home;
        const char* xdg;
        const char* folder;  // productFolder("Kelvane Pausanne", AccountThenEnv)
    } cases[] = {
        {"/acct", "/env", nullptr, "/acct/.config/Kelvane Audio/Kelvane Pausanne"},
        {nullptr, "/env", nullptr, "/env/.config/Kelvane Audio/Kelvane Pausanne"},
        {nullptr, nullptr, nullptr, "/.config/Kelvane Audio/Kelvane Pausanne"},
        {"", "", nullptr, "/.config/Kelvane Audio/Kelvane Pausanne"},
        {nullptr, nullptr, "/xdg", "/xdg/Kelvane Audio/Kelvane Pausanne"},
        {"/acct", "/env", "/xdg/", "/xdg/Kelvane Audio/Kelvane Pausanne"},
        {"/acct", "/env", "relative", "/acct/.config/Kelvane Audio/Kelvane Pausanne"},
        {nullptr, nullptr, "relative", "/.config/Kelvane Audio/Kelvane Pausanne"},
        {"/", nullptr, nullptr, "/.config/Kelvane Audio/Kelvane Pausanne"},
    };
    for (const Case& c : cases) {
        g_accountHome = c.account;
        setOrUnset("HOME", c.home);
        setOrUnset("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(productFolder("Kelvane Pausanne", HomeRule::AccountThenEnv), c.folder)
            << "account " << (c.account ? c.account : "(none)") << ", HOME " << (c.home ? c.home : "(unset)")
            << ", XDG_CONFIG_HOME " << (c.xdg ? c.xdg : "(unset)");
    }
    // The other rules keep "no home, no base".
    g_accountHome = nullptr;
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(configBase(HomeRule::EnvThenAccount), "");
    EXPECT_EQ(configBase(HomeRule::EnvOnly), "");
}
