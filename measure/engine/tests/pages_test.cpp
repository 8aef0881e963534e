/*
 * Drives seven pages from one table through measure() with a one-pole filter as the device, and
 * checks that each report carries the title and plot count the table gives. It also checks that
 * series and notes keep their neutral styling, with no suffix, label, channel or comparison set.
 * Each page is then run again with a stop request and must throw.
 */
#include <gtest/gtest.h>

#include "kelvane/measure.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;

namespace {
Config pagesConfig() {
    Config c;
    c.sampleRate = 16000;
    c.fftSize = 4096;
    c.seconds = 0.1;
    c.reverbSeconds = 1;
    return c;
}
}  // namespace

TEST(Pages, EveryPageMeasuresAndCancels) {
    const struct {
        Page page;
        const char* title;
        std::size_t plots;
    } pages[] = {
        {Page::Frequency, "Frequency response", 2}, {Page::Harmonics, "Harmonics", 1},
        {Page::Impulse, "Impulse response", 3},     {Page::Dynamics, "Dynamics: attack and release", 3},
        {Page::PreTest, "Pre-Test: observed properties", 1}, {Page::Reverb, "Reverb", 2},
        {Page::Aliasing, "Aliasing", 2},
    };
    for (const auto& k : pages) {
        kvtest::OnePole device(3000);
        const Report r = measure(k.page, device, pagesConfig(), {});
        EXPECT_EQ(r.page, k.page);
        EXPECT_EQ(r.title, k.title);
        EXPECT_EQ(r.plots.size(), k.plots) << k.title;
        EXPECT_FALSE(r.notes.empty()) << k.title;
        EXPECT_TRUE(r.titleSuffix.empty());
        EXPECT_FALSE(r.comparison);
        for (const Plot& p : r.plots)
            for (const Series& s : p.series) {
                EXPECT_EQ(s.colour, -1);
                EXPECT_EQ(s.style, 0);
                EXPECT_EQ(s.channel, 0);
                EXPECT_FALSE(s.reference);
            }
        for (const Note& n : r.notes) EXPECT_TRUE(n.label.empty());
        kvpage::expectAllTextsTranslate(r, {"RT60 (T30)", "EDT"});

        // The empty callback above lets a run finish; this one answers true at the first poll, so
        // the request must end in an exception and not in a partial report.
        kvpage::expectError<std::runtime_error>([&] { measure(k.page, device, pagesConfig(), [] { return true; }); },
                                                "Measurement cancelled");
    }
}
