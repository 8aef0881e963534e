// Logic's RTF notes to plain text.
#include "notes/DawNoteImport.h"

#include <gtest/gtest.h>

#include "utf8_text.h"

namespace {
using notes_test::u8;
}

TEST(RtfToPlainText, TextControlWordsAndEscapesBecomeCharacters) {
    // Both rtf and text are UTF-8 bytes and pass through the same u8 helper, so the comparison is
    // between decoded strings.
    struct Case { const char* what; const char* rtf; const char* text; };
    const Case cases[] = {
        {"empty", "", ""},
        {"font table only", "{\\rtf1{\\fonttbl\\f0\\fswiss Helvetica;}}", ""},
        {"two paragraphs", "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 Erste\\par Zweite}", "Erste\nZweite"},
        {"byte escape e4", "{\\rtf1 M\\'e4rz}", "M\xc3\xa4rz"},
        {"byte escape 80 is the euro", "{\\rtf1 \\'80}", "\xe2\x82\xac"},
        {"byte escape 81 is nothing", "{\\rtf1 a\\'81b}", "ab"},
        {"unicode drops its fallback", "{\\rtf1 \\u8364?x}", "\xe2\x82\xacx"},
        {"uc0 keeps the fallback", "{\\rtf1\\uc0 \\u8364?}", "\xe2\x82\xac?"},
        {"negative unicode", "{\\rtf1 \\u-3999?}", "\xef\x81\xa1"},
        {"ignorable destination", "{\\rtf1 a{\\*\\expandedcolortbl{x}{y}}b}", "ab"},
        {"tab and line", "{\\rtf1 a\\tab b\\line c}", "a\tb\nc"},
        {"source line feed is nothing", "{\\rtf1 a\nb\r\nc}", "abc"},
        {"outer blank lines go, inner stay", "{\\rtf1\\par\\par a\\par\\par b\\par\\par}", "a\n\nb"},
        {"escaped braces and backslash", "{\\rtf1 \\{x\\}\\\\}", "{x}\\"},
        {"control symbols vanish", "{\\rtf1 a\\~b\\-c}", "abc"},
        {"backslash line feed", "{\\rtf1 a\\\nb}", "a\nb"},
        {"trailing backslash", "{\\rtf1 ab\\", "ab"},
        {"unbalanced close", "}}a{\\b b}", "ab"},
        {"plain UTF-8 passes", "{\\rtf1 Gr\xc3\xbc\xc3\x9f""e}", "Gr\xc3\xbc\xc3\x9f""e"},
        {"info and pict skipped", "{\\rtf1{\\info{\\title T}}{\\pict 0102}x}", "x"},
        {"minus only is no number", "{\\rtf1 \\u- a}", "a"},
        {"out of range is no number", "{\\rtf1 \\u99999999999 a}", "a"},
    };
    // The case name is printed on failure, since the RTF strings are hard to tell apart in the
    // output.
    for (const auto& c : cases) EXPECT_EQ(dawnotes::rtfToPlainText(u8(c.rtf)), u8(c.text)) << c.what;
}

TEST(RtfToPlainText, UnicodeValuesThatAreNoCharactersNeverBreakTheText) {
    struct Case { const char* what; const char* rtf; const char* text; };
    // The pair is -10179 + 65536 = D83D and -8704 + 65536 = DE00, which join to U+1F600. Half a
    // pair becomes U+FFFD, written ef bf bd. So does -70000, which is still -4464 after the
    // addition, and 1114112, which is 110000 in hex and one past the last code point. The x shows
    // that the text after the bad value goes on.
    const Case cases[] = {
        {"surrogate pair joins", "{\\rtf1 \\u-10179?\\u-8704?}", "\xf0\x9f\x98\x80"},  // U+1F600
        {"lone high surrogate", "{\\rtf1 \\u55357?x}", "\xef\xbf\xbdx"},
        {"lone low surrogate", "{\\rtf1 \\u56832?x}", "\xef\xbf\xbdx"},
        {"negative after adding", "{\\rtf1 \\u-70000?x}", "\xef\xbf\xbdx"},
        {"above the last code point", "{\\rtf1 \\u1114112?x}", "\xef\xbf\xbdx"},
    };
    for (const auto& c : cases) EXPECT_EQ(dawnotes::rtfToPlainText(u8(c.rtf)), u8(c.text)) << c.what;
}

TEST(TextFromBytes, BrokenSequencesBecomeReplacementCharacters) {
    // The input is a std::string and not a pointer, because one case holds a zero byte and needs
    // its length given.
    struct Case { const char* what; std::string bytes; const char* text; };
    // Each byte that cannot be used gives one replacement character: the cut-off e2 82 gives two,
    // and the three bytes of the encoded surrogate give three. Reading resumes at the next byte,
    // so the z and x behind broken bytes are kept.
    const Case cases[] = {
        {"well-formed", "Gr\xc3\xbc\xc3\x9f""e \xe2\x82\xac \xf0\x9f\x98\x80", "Gr\xc3\xbc\xc3\x9f""e \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"lone lead byte at the end", "ab\xde", "ab\xef\xbf\xbd"},
        {"lead without continuation", "a\xe2\x82z", "a\xef\xbf\xbd\xef\xbf\xbdz"},
        {"stray continuation", "\x80x", "\xef\xbf\xbdx"},
        {"overlong", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"encoded surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"zero byte dropped", std::string("a\0b", 3), "ab"},
    };
    for (const auto& c : cases) {
        const auto t = dawnotes::textFromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(t, juce::String::fromUTF8(c.text)) << c.what;
        // Checks the bytes that JUCE stores, up to their terminator, so the result is valid UTF-8
        // for later readers as well as equal to the expected text.
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(t.toRawUTF8(), int(std::strlen(t.toRawUTF8())))) << c.what;
    }
}
