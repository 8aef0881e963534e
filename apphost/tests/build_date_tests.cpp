// The build date of the About cards, from the compiler's text.
#include "kv/apphost/build_date.h"

#include <gtest/gtest.h>

// The compiler's date pads a one-digit day with a second blank; the cases also cover a tab, outer
// blanks, empty text and a null pointer.
TEST(BuildDate, ReadsAsMonthDayAndYearWithSingleBlanks) {
    struct Case {
        const char* compiler;
        const char* want;
    } cases[] = {
        {"Dec  7 2026", "Dec 7 2026"}, {"Jan 17 2027", "Jan 17 2027"}, {" Jan  1 2027 ", "Jan 1 2027"},
        {"Mar\t 3 2027", "Mar 3 2027"}, {"", ""},                       {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::apphost::BuildDate(c.compiler), c.want) << (c.compiler ? c.compiler : "null");
    // __DATE__ has 11 characters, with a blank at index 4 when the day has one digit. Dropping
    // that blank leaves 10.
    EXPECT_EQ(kv::apphost::BuildDate(__DATE__).size(), 11u - (__DATE__[4] == ' ' ? 1u : 0u)) << "this build's own date";
}

TEST(BuildDate, AnOverrideStandsInForTheCallersDateWhileItLives) {
    EXPECT_STREQ(kv::apphost::CompilerDate(__DATE__), __DATE__);
    {
        // The inner block bounds the override's life: its destructor has run by the last check.
        const kv::apphost::CompilerDateOverride fixed("Feb  3 2031");
        EXPECT_STREQ(kv::apphost::CompilerDate(__DATE__), "Feb  3 2031");
        EXPECT_EQ(kv::apphost::BuildDate(kv::apphost::CompilerDate(__DATE__)), "Feb 3 2031");
    }
    EXPECT_STREQ(kv::apphost::CompilerDate(__DATE__), __DATE__) << "the caller's own date once it ended";
}
