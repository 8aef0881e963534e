// KV Ambrit on a real GTK window of a private X display: a window the user moved and sized
// reopens there at that size, its interface scaled to fit it.
#include "ambrit/ambrit_shell.h"
#include "kv/apphost/testing/window_run.h"
#include "kv/scoped_env.h"

#include <gtest/gtest.h>

TEST(AmbritWindowMemory, AWindowMovedAndSizedByTheUserReopensThereAtThatSize) {
    std::string reason;
    if (!kv::apphost::testing::CanShowWindows(reason)) GTEST_SKIP() << reason;
    kv::test::TempHome home("ambrit-window-memory");
    const auto r = kv::apphost::testing::CloseMovedAndReopen(ambrit_app::AmbritShell(), 60, 40, 1200, 760);
    EXPECT_EQ(r.closed.x, 60) << r.closed.text();
    EXPECT_EQ(r.closed.width, 1200) << r.closed.text();
    // The interface keeps its layout and scales until one side fills the window.
    EXPECT_EQ(r.closed.graphicsHeight, r.closed.clientHeight) << r.closed.text();
    EXPECT_LE(r.closed.graphicsWidth, r.closed.clientWidth) << r.closed.text();
    EXPECT_LT(r.closed.graphicsWidth, 1584) << r.closed.text();
    EXPECT_EQ(r.reopened.text(), r.closed.text());
}
