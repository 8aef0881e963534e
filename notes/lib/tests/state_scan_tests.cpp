// The notes plug-in's records found in raw bytes and in base64 text, and the guard in front of
// JUCE's value-tree reader.
#include "fixtures.h"
#include "notes/DawNoteImport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>

#include <gtest/gtest.h>

using namespace notes_fixtures;
using dawnotes::findLegacyStates;

namespace {
std::vector<dawnotes::LegacyState> scan(const Bytes& b, bool current = true) {
    return findLegacyStates(b.data(), b.size(), current);
}
// The record is of the current type by default, so a scan finds it only while its flag is true,
// which is also the default of scan.
Bytes noteRecord(const char* note, const char* track = "", const char* type = "PARVANE") {
    Record r;
    r.type = type;
    r.note = note;
    r.trackName = track;
    return record(r);
}
}  // namespace

TEST(StateScan, NothingIsFoundInNoBytes) {
    // A null pointer gives an empty result even though the size says 10, so the pointer has to be
    // checked before the first read.
    EXPECT_TRUE(findLegacyStates(nullptr, 10, true).empty());
    const char b[] = "DORODIR";
    EXPECT_TRUE(findLegacyStates(b, 0, true).empty());
}

TEST(StateScan, RecordTypesAreAcceptedByTheCurrentFlag) {
    struct Case { const char* type; bool includeCurrent; bool found; };
    // The flag only adds the current type. Legacy records are found with either setting, and an
    // unknown type is refused even when the flag is set.
    const Case cases[] = {
        {"DORODIR", false, true}, {"DORODIR", true, true}, {"PARVANE", false, false}, {"PARVANE", true, true},
        {"OTHERXX", true, false},
    };
    for (const auto& c : cases) {
        // Bytes before and after the record mean that it has to be found in the middle of the data
        // and read without relying on the end of the buffer.
        const auto found = scan("junk\x01" + noteRecord("Gitarre doppeln", "Git", c.type) + "tail", c.includeCurrent);
        ASSERT_EQ(found.size(), c.found ? 1u : 0u) << c.type << " " << c.includeCurrent;
        if (c.found) {
            EXPECT_EQ(found[0].note, "Gitarre doppeln");
            EXPECT_EQ(found[0].trackName, "Git");
            // The legacy mark follows from the type of the record, not from the flag of the scan.
            EXPECT_EQ(found[0].legacy, juce::String(c.type) == "DORODIR");
        }
    }
}

TEST(StateScan, AHandWrittenLegacyRecordReadsItsFields) {
    // The current type is switched off here, so the record can only be accepted as a legacy one.
    const auto found = scan("\x00\x10" + dorodirByHand("Alte Notiz \xc3\xa4", "Bass") + "\xff", false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].note, juce::String::fromUTF8("Alte Notiz \xc3\xa4"));
    EXPECT_EQ(found[0].trackName, "Bass");
    EXPECT_TRUE(found[0].legacy);
}

TEST(StateScan, EveryFieldOfAFullRecordIsRead) {
    Record r;
    r.note = "n";
    r.hostTrackName = "Host name";
    r.trackColour = "1E90FF";
    r.projectNote = "Mix bis Freitag";
    r.projectNoteTime = 1700000000123;
    r.albumPath = "/m/Album.xlsx";
    r.albumSong = "Song A";
    const auto found = scan(record(r));
    ASSERT_EQ(found.size(), 1u);
    const auto& s = found[0];
    EXPECT_EQ(s.trackName, "Host name");  // trackName empty: the host's name
    // The test does not set this value. It comes from the fixture, so changing the default there
    // breaks this line.
    EXPECT_EQ(s.projectId, "proj-1");
    EXPECT_EQ(s.projectNote, "Mix bis Freitag");
    EXPECT_EQ(s.projectNoteTime, 1700000000123);
    EXPECT_EQ(s.albumPath, "/m/Album.xlsx");
    EXPECT_EQ(s.albumSong, "Song A");
    // The six digits carry no alpha. The reader adds full opacity, so 1E90FF becomes FF1E90FF.
    EXPECT_EQ(s.colour.getARGB(), 0xFF1E90FFu);
}

TEST(StateScan, OnlySixDigitColoursAreTaken) {
    struct Case { const char* text; juce::uint32 argb; };
    // An ARGB value of 0 stands for no colour. Three digits, seven digits and a letter outside hex
    // all end there, while lower-case digits are accepted. The record itself is found in each
    // case, so a bad colour does not cost the note.
    const Case cases[] = {{"1E90FF", 0xFF1E90FF}, {"00ff00", 0xFF00FF00}, {"FFF", 0}, {"", 0}, {"1E90FF0", 0}, {"12345g", 0}};
    for (const auto& c : cases) {
        Record r;
        r.note = "x";
        r.trackColour = c.text;
        const auto found = scan(record(r));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].colour.getARGB(), c.argb) << c.text;
    }
}

TEST(StateScan, RecordsWithoutNoteTextAreDroppedAtTheEnd) {
    struct Case { const char* what; Record r; size_t kept; };
    Record versionOnly; versionOnly.note = "";
    // White space alone counts as no note, and an album path and song do not keep the record
    // either.
    Record blankNote; blankNote.note = "  \n"; blankNote.albumPath = "/a.xlsx"; blankNote.albumSong = "S";
    // A project note is enough to keep a record whose channel note is empty.
    Record projectOnly; projectOnly.note = ""; projectOnly.projectNote = "Projekt"; projectOnly.projectNoteTime = 5;
    // A missing version does not matter as long as there is a note.
    Record noVersionNoNote; noVersionNoNote.withVersion = false; noVersionNoNote.note = "kept";
    const Case cases[] = {{"version only", versionOnly, 0}, {"blank note with album", blankNote, 0},
                          {"project note only", projectOnly, 1}, {"note without version", noVersionNoNote, 1}};
    for (const auto& c : cases) EXPECT_EQ(scan(record(c.r)).size(), c.kept) << c.what;
}

TEST(StateScan, RepeatsAreDroppedButChannelsWithTheSameNoteStay) {
    const auto bass = noteRecord("gleich", "Bass");
    const auto keys = noteRecord("gleich", "Keys");
    const auto unnamed = noteRecord("gleich", "");
    // Four records leave two. The last is an exact repeat of the first, and the unnamed one has
    // the same note as a named channel, so it adds nothing. Bass and Keys share their note but
    // differ in name and both stay, in the order in which they were found.
    const auto found = scan(bass + "--" + keys + "--" + unnamed + "--" + bass);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].trackName, "Bass");
    EXPECT_EQ(found[1].trackName, "Keys");
}

TEST(StateScan, ARecordStoredRawAndAsBase64IsReportedOnce) {
    const auto rec = noteRecord("einmal", "Vox");
    // Both copies decode to the same note and track name, so the check for repeats has to work
    // across raw and base64 finds together.
    const auto found = scan(rec + "\n" + base64(rec, 64) + "\n");
    ASSERT_EQ(found.size(), 1u);
}

TEST(StateScan, Base64RunsNeedTwelveCharactersAndEndAtOtherBytes) {
    // The same record as base64 with a run-breaking byte at a given place.
    const auto rec = noteRecord("im base64", "Pad");
    const auto text = base64(rec);
    struct Case { const char* what; Bytes bytes; size_t found; };
    // The parentheses are outside the base64 alphabet and bound the run. White space does not end
    // a run, but a dot does: it leaves 10 characters, which are too few to decode, and a rest that
    // starts two characters into a group of four, so its bytes come out shifted.
    const Case cases[] = {
        {"plain run", "(" + text + ")", 1},
        {"white space inside", "(" + text.substr(0, 10) + " \t\r\n" + text.substr(10) + ")", 1},
        {"other byte inside", "(" + text.substr(0, 10) + "." + text.substr(10) + ")", 0},
        {"url-safe alphabet", "(" + juce::String(text).replaceCharacters("+/", "-_").toStdString() + ")", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.bytes).size(), c.found) << c.what;
}

TEST(StateScan, ShortRunsAreNotDecoded) {
    // 8 raw bytes "DORODIR\0" encode to 11 characters plus padding; with a note after them the run
    // is long. A run cut to 11 counted characters is passed over, one of 12 is decoded.
    const auto rec = dorodirByHand("n", "t");
    const auto full = base64(rec);
    EXPECT_EQ(scan("." + full + ".").size(), 1u);
    EXPECT_TRUE(scan("." + full.substr(0, 11) + ".").empty());
}

TEST(StateScan, StateThatDoesNotStartAtTheRunsFirstCharacterIsFoundFromALineStart) {
    const auto rec = noteRecord("verschoben", "Lead");
    // A word before the state shifts the decoding of the whole run; its line start does not.
    const auto found = scan("x\n  abcdefghijklm\n" + base64(rec, 76));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].note, "verschoben");
}

TEST(StateScan, UnnamedBase64RecordsTakeTheReaperTrackName) {
    struct Case { const char* what; Bytes before; const char* name; };
    const auto rec = noteRecord("Reaper-Notiz", "");
    // The name is looked up in the text before the record. Double quotes, backquotes and no quotes
    // are all read. A NAME that comes after a nested block has opened belongs to that block, and
    // one without a TRACK line above it is ignored, so both leave the name empty.
    const Case cases[] = {
        {"quoted name", "<TRACK {1}\n    NAME \"Bass DI\"\n    <FXCHAIN\n", "Bass DI"},
        {"bare name", "<TRACK\n\tNAME Keys\n<VST\n", "Keys"},
        {"backquoted", "<TRACK\n NAME `Vox`\n", "Vox"},
        {"nested block first", "<TRACK\n  <ITEM\n  NAME \"Take\"\n", ""},
        {"no track", "<REAPER_PROJECT\n  NAME \"x\"\n", ""},
    };
    for (const auto& c : cases) {
        // The record has no track name of its own. A name stored in the record is not what this
        // test covers.
        const auto found = scan(c.before + base64(rec, 64, "  ") + ">\n");
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].trackName, c.name) << c.what;
    }
}

TEST(StateScan, CraftedCountsAreSkippedInsteadOfCrashingTheReader) {
    // Huge child, property, array and blob counts, and deep nesting.
    Bytes children = Bytes("PARVANE", 8) + "\x00" + "\x04\xff\xff\xff\x7f";
    // JUCE writes a count as one byte for its length and then that many bytes, lowest first, so 04
    // ff ff ff 7f reads as 2147483647 while only a few bytes follow.
    Bytes props = Bytes("PARVANE", 8) + "\x04\xff\xff\xff\x7f" + "note";
    // One property called note, whose value claims 2147483647 bytes although the data ends right
    // after the type byte.
    Bytes blob = Bytes("PARVANE", 8) + "\x01\x01" + Bytes("note\0", 5) + "\x04\xff\xff\xff\x7f\x08";
    // Here the size of the value is small and the huge number is the element count inside the
    // array, so a check of value sizes alone would not catch it.
    Bytes array = Bytes("PARVANE", 8) + "\x01\x01" + Bytes("note\0", 5) + "\x01\x05\x07\x04\xff\xff\xff\x7f";
    Bytes deep = Bytes("PARVANE", 8) + Bytes("\x00\x01\x01", 3);  // no properties, one child
    // Each round adds five bytes: a node A with no properties and one child. About 25 KB therefore
    // nest 5000 levels deep, and JUCE reads children by recursion, so the depth is paid for in
    // stack.
    for (int i = 0; i < 5000; ++i) deep += Bytes("A\0\x00\x01\x01", 5);
    // Many distinct property names: JUCE's lookups would take quadratic time.
    Bytes many = Bytes("PARVANE", 8) + "\x02\x10\x27";  // 10000 properties
    for (int i = 0; i < 10000; ++i) many += "p" + std::to_string(i) + Bytes("\0\x01\x02\x02", 4);
    // A child without a type ends its parent's children; what follows is the grandparent's next
    // child, whose huge count must still be caught.
    Bytes sibling = Bytes("PARVANE", 8) + Bytes("\x00\x01\x02", 3) + Bytes("A\0\x00\x01\x02", 5) + Bytes("\0", 1) +
                    Bytes("B\0\x00", 3) + "\x04\xff\xff\xff\x7f";
    struct Case { const char* what; Bytes bytes; };
    for (const auto& c : {Case{"children", children}, Case{"properties", props}, Case{"blob", blob},
                          Case{"array", array}, Case{"nesting", deep}, Case{"many properties", many},
                          Case{"count after an empty child", sibling}}) {
        EXPECT_FALSE(dawnotes::valueTreeLooksSafe(c.bytes.data(), c.bytes.size())) << c.what;
        // The scan has to come back empty as well, which shows that it consults the guard before
        // it hands the bytes to JUCE.
        EXPECT_TRUE(scan(c.bytes).empty()) << c.what;
    }
    // A well-formed record passes, also when cut inside its last text.
    const auto good = noteRecord("ganz normal", "Bass");
    EXPECT_TRUE(dawnotes::valueTreeLooksSafe(good.data(), good.size()));
    // Data that merely ends too early is no reason to refuse a record, unlike a count that cannot
    // be true.
    const auto cut = good.substr(0, good.size() - 4);
    EXPECT_TRUE(dawnotes::valueTreeLooksSafe(cut.data(), cut.size()));
}

TEST(StateScan, ANaNInsideAnArrayIsRefusedBeforeJuceComparesIt) {
    // JUCE compares a repeated property's old and new array element by element, and turns a NaN
    // element into text with an int cast that NaN overflows.
    const auto varBytes = [](const juce::var& v) {
        juce::MemoryOutputStream out;
        v.writeToStream(out);
        return Bytes(static_cast<const char*>(out.getData()), out.getDataSize());
    };
    const auto arrayOf = [](std::initializer_list<juce::var> items) {
        juce::Array<juce::var> a;
        for (const auto& v : items) a.add(v);
        return juce::var(a);
    };
    // Built by hand because a ValueTree holds a property name only once and could not write the
    // same name twice. The bytes are the type, a count of two properties, both called a, and a
    // child count of zero. Inside this test the lambda hides the fixture function of the same
    // name.
    const auto record = [&](std::initializer_list<juce::var> first, std::initializer_list<juce::var> second) {
        return Bytes("PARVANE", 8) + "\x01\x02" + Bytes("a\0", 2) + varBytes(arrayOf(first)) + Bytes("a\0", 2) +
               varBytes(arrayOf(second)) + Bytes("\0", 1);
    };
    const juce::var nan(std::nan("")), text("x");
    struct Case { const char* what; Bytes bytes; bool safe; };
    // A NaN is refused at any depth shown here and also when text stands beside it. HUGE_VAL,
    // which is infinity, passes, so the check must look for NaN and not for every value that is
    // not finite.
    const Case cases[] = {
        {"NaN against text on a repeated name", record({nan}, {text}), false},
        {"NaN nested one array deeper", record({arrayOf({nan})}, {arrayOf({text})}), false},
        {"NaN beside text in one array", record({text, nan}, {text}), false},
        {"finite numbers against text", record({juce::var(1.5), juce::var(HUGE_VAL)}, {text, text}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dawnotes::valueTreeLooksSafe(c.bytes.data(), c.bytes.size()), c.safe) << c.what;
        // JUCE reads only the bytes that are expected to pass. The second a replaces the first,
        // which leaves one property.
        if (c.safe) {
            EXPECT_EQ(juce::ValueTree::readFromData(c.bytes.data(), c.bytes.size()).getNumProperties(), 1) << c.what;
        }
    }
}

TEST(StateScan, NumbersInPropertiesReadAsTheirTextAndNonFiniteOnesAsNothing) {
    struct Case { juce::var value; const char* text; };
    const Case cases[] = {{juce::var(42), "42"}, {juce::var(juce::int64(1700000000123)), "1700000000123"},
                          {juce::var(std::nan("")), ""}, {juce::var(HUGE_VAL), ""}};
    for (const auto& c : cases) {
        // The tree is built directly so that trackName keeps its number type when written and the
        // reader has to turn it into text.
        juce::ValueTree t("PARVANE");
        t.setProperty("version", 1, nullptr);
        // The note is needed for the record to be kept. Without it the two cases with an empty
        // name would yield no record to look at.
        t.setProperty("note", "n", nullptr);
        t.setProperty("trackName", c.value, nullptr);
        juce::MemoryOutputStream out;
        t.writeToStream(out);
        const auto found = findLegacyStates(out.getData(), out.getDataSize(), true);
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0].trackName, c.text);
    }
}
