// Crafted projects whose shape made a reader's work grow with the square of their size: each is
// read and rendered as the file preview does, at a size where that cost takes minutes, and must
// be done within a bound that linear work meets many times over on a busy machine.
#include "fixtures.h"
#include "notes/DawNoteImport.h"
#include "notes/QuickLookHtml.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace notes_fixtures;

namespace {

constexpr double kBoundSeconds = 10;  // linear reading of these takes well under a second

std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

void le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

// A Reaper track with many "<NOTES" blocks that are never closed.
Bytes reaperUnclosedNotes(int n) {
    Bytes b = "<REAPER_PROJECT 0.1\n  <TRACK\n    NAME \"Bass\"\n";
    for (int i = 0; i < n; ++i) b += "    <NOTES 0 2\n      |Zeile " + std::to_string(i) + "\n";
    return b;
}

// A Cubase project's header, tracks and a plug-in record repeated many times (a damaged copy): the
// DAW notes of "bass" all join the plug-in's channel "Bass".
Bytes cubaseRepeated(int n) {
    Record r;
    r.note = "Saiten neu aufziehen";
    r.trackName = "Bass";
    return repeat(cubaseProject({{"MAudioTrackEvent", "Drums", "", false}, {"MAudioTrackEvent", "bass", "Kompressor", false}},
                                record(r)),
                  n);
}

// Logic text chunk headers one after another, each claiming data up to near the end, where one
// long RTF text lies: every header took that text again.
Bytes logicNestedChunks(int headers, size_t textBytes) {
    Bytes b = logicProjectData({}, {});
    const size_t first = b.size();
    b += Bytes(size_t(headers) * 36, '\x06');
    b += "{\\rtf1 " + Bytes(textBytes, 'x') + "}";
    for (int i = 0; i < headers; ++i) {
        const size_t at = first + size_t(i) * 36;
        b.replace(at, 4, "qSxT");
        le32(b, at + 10, uint32_t(i));
        le32(b, at + 28, uint32_t(b.size() - (at + 36) - size_t(i % 7)));
    }
    return b;
}

// Record candidates whose walk reaches over all the ones after it: a property holding an array
// of a million elements, each of which a single byte of what follows satisfies.
Bytes nestedCandidates(int n) {
    const Bytes head = Bytes("PARVANE\0\x01\x01" "a\0\x03\xf0\xff\xff\x07\x03\x00\x00\x0f", 18);
    return "RIFF" + repeat(head + Bytes(14, 'P'), n) + Bytes(1 << 20, 'P');
}

// A Reaper track with many plug-in states in base64 and no name for them: each looked for the
// track's name back to its start, and each distinct note was compared with all kept so far.
Bytes reaperManyStatesInOneTrack(int n) {
    Bytes b = "<REAPER_PROJECT 0.1\n  <TRACK\n    NAME \"Bass\"\n    <FXCHAIN\n";
    for (int i = 0; i < n; ++i) {
        Record r;
        r.note = "Notiz " + juce::String(i);
        b += "      <VST \"VST3: KV Parvane\" x 0 \"\" 1\n" + base64(record(r), 128, "        ") + "      >\n";
    }
    return b + "    >\n  >\n>\n";
}

}  // namespace

TEST(LinearReading, CraftedProjectsAreReadAndRenderedInLinearTime) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* path;
        size_t minRows;
    };
    const Case cases[] = {
        {"Reaper, 20000 unclosed NOTES blocks in one track", reaperUnclosedNotes(20000), "x.rpp", 10000},
        {"Cubase, 20000 repeated projects", cubaseRepeated(20000), "x.cpr", 20000},
        {"Logic, 4000 text chunks nested over one long text", logicNestedChunks(4000, 1 << 19), "ProjectData", 0},
        {"2000 record candidates nested in one another", nestedCandidates(2000), "x.bin", 0},
        {"Reaper, 20000 plug-in states in one track", reaperManyStatesInOneTrack(20000), "x.rpp", 20000},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const auto report = dawnotes::readProjectBytes(c.bytes.data(), c.bytes.size(), c.path);
        const auto page = quicklook::htmlForReport(report, "Song");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(report.ok) << c.name;
        EXPECT_GE(report.rows.size(), c.minRows) << c.name;
        EXPECT_TRUE(page.endsWith("</html>")) << c.name;
        EXPECT_LT(seconds, kBoundSeconds) << c.name << " (" << c.bytes.size() << " bytes)";
    }
}

TEST(LinearReading, ThePageMergesAndEscapesLongNotesInLinearTime) {
    dawnotes::ProjectReport report;
    report.ok = true;
    report.daw = "Reaper";
    report.rows.push_back({"Bass", "vom Plug-in", true, juce::Colour(0xffff0000)});
    for (int i = 0; i < 20000; ++i) report.rows.push_back({"bass", "Zeile <" + juce::String(i) + ">", false, {}});
    for (int i = 0; i < 20000; ++i) report.rows.push_back({"Spur " + juce::String(i), "&\n", false, {}});
    const auto start = std::chrono::steady_clock::now();
    const auto page = quicklook::htmlForReport(report, "Song");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kBoundSeconds);
    EXPECT_TRUE(page.contains("vom Plug-in<br><br>Reaper-Notiz:<br>Zeile &lt;0&gt;<br><br>Reaper-Notiz:<br>Zeile &lt;1&gt;"));
    EXPECT_TRUE(page.contains("Zeile &lt;19999&gt;</div>"));
    const auto bytes = page.toStdString();
    size_t rows = 0;
    for (size_t at = bytes.find("class=\"row\""); at != std::string::npos; at = bytes.find("class=\"row\"", at + 1)) ++rows;
    EXPECT_EQ(rows, 20001u) << "one row per channel";
}
