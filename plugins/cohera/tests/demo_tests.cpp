// The built-in demo session on a bus of the test's own.
#include <gtest/gtest.h>

#include "demo.h"

// Loads one demo mode at a time into a fresh bus and instance, so nothing carries over between
// cases, and reads both back. Modes with results must leave the own track with learned settings;
// mode 0 must leave it without them, and the rest of the loop body is skipped. Mode 7 ends like
// mode 1: results, but no samples, job or selection.
TEST(DemoSession, ModesFillTheBusAsDescribed) {
    struct Case {
        int mode;
        bool samples, results, running;
        const char* selected;
    } cases[] = {{0, false, false, false, ""}, {1, false, true, false, ""}, {2, false, true, true, ""},
                 {3, false, true, false, "DRUM KIT"}, {4, true, true, false, "DRUM KIT"}, {7, false, true, false, ""}};
    for (const Case& c : cases) {
        phase::Bus bus;
        phase::Instance in(bus);
        cohera::LoadDemoSession(in, c.mode);
        EXPECT_EQ(bus.Active().size(), 16u) << c.mode;
        EXPECT_EQ(bus.showSamples.load(), c.samples) << c.mode;
        EXPECT_EQ(in.TrackName(), "Kick Out");
        EXPECT_EQ(in.JobRunning(), c.running) << c.mode;
        EXPECT_EQ(in.SelectedLabel(), c.selected) << c.mode;
        if (!c.results) {
            EXPECT_EQ(in.info.state, 0);
            // The own track holds slot 0, so slots 1 to 15 are the invented ones.
            for (int s = 1; s < 16; ++s) EXPECT_TRUE(bus.slots[s].alignOn.load()) << s;
            EXPECT_EQ(bus.names[15], "Pad");
            continue;
        }
        // "Kick Out" plays its table delay 41 - (-96) = 137 samples, inverted, with two sections.
        EXPECT_EQ(in.info.state, 1) << c.mode;
        EXPECT_FLOAT_EQ(in.learned.delay, 137) << c.mode;
        EXPECT_TRUE(in.learned.flip);
        EXPECT_EQ(in.learned.count, 2);
        EXPECT_FLOAT_EQ(in.learned.sections[1].freq, 520);
        EXPECT_FALSE(bus.slots[9].alignOn.load());  // "Room" (the own track took slot 0)
        EXPECT_FALSE(bus.slots[4].spectralOn.load());  // "Tom 1"
        if (c.running) {
            EXPECT_FLOAT_EQ(bus.secondsHeard.load(), 16.0f);
            EXPECT_EQ(bus.live.size(), 16u);
        }
    }
}
