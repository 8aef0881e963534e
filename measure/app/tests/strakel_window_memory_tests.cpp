// KV Strakel on a real GTK window of a private X display: a window the user moved and sized
// reopens there at that size.
#include "kv/apphost/testing/window_run.h"
#include "kv/scoped_env.h"
#include "sk_app/strakel_shell.h"

#include <gtest/gtest.h>

TEST(StrakelWindowMemory, AWindowMovedAndSizedByTheUserReopensThereAtThatSize) {
    std::string reason;
    if (!kv::apphost::testing::CanShowWindows(reason)) GTEST_SKIP() << reason;
    kv::test::TempHome home("strakel-window-memory");
    const auto r = kv::apphost::testing::CloseMovedAndReopen(sk_app::StrakelShell(), 140, 70, 1300, 900);
    EXPECT_EQ(r.closed.x, 140) << r.closed.text();
    EXPECT_EQ(r.closed.width, 1300) << r.closed.text();
    EXPECT_EQ(r.closed.graphicsWidth, r.closed.clientWidth) << r.closed.text();
    EXPECT_EQ(r.reopened.text(), r.closed.text());
}
