#pragma once
// An offscreen canvas with the app's three faces, for tests that measure and probe drawing.
#include <gtest/gtest.h>

#include <string>

#include "kv/canvas.h"
#include "sk_ui/theme.h"

namespace sk_ui::testing {

inline bool LoadFaces(NVGcontext* vg) {
    const std::string dir = std::string(KV_SOURCE_DIR) + "/third_party/fonts/";
    return nvgCreateFont(vg, "Michroma", (dir + "Michroma-Regular.ttf").c_str()) >= 0 &&
           nvgCreateFont(vg, "Saira", (dir + "Saira-Medium.ttf").c_str()) >= 0 &&
           nvgCreateFont(vg, "Rajdhani", (dir + "Rajdhani-SemiBold.ttf").c_str()) >= 0;
}

// Switches to theme i for one scope and back to the first theme after it.
struct ThemeGuard {
    explicit ThemeGuard(int i) { col::ThemeIndex() = i; }
    ~ThemeGuard() { col::ThemeIndex() = 0; }
};

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        col::ThemeIndex() = 0;
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        if (!LoadFaces(vg)) GTEST_SKIP() << "the interface faces are not in third_party/fonts";
        nvgBeginFrame(vg, 400, 200, 1);
        kv::canvas::clear(vg, nvgRGB(0, 0, 0));
    }
    void TearDown() override {
        col::ThemeIndex() = 0;
        nvgDeleteCanvas(vg);
    }
    kv::canvas::Rgba At(int x, int y) { return kv::canvas::pixel(vg, x, y); }
    NVGcontext* vg = nullptr;
};

inline kv::canvas::Rgba Bytes(NVGcolor c) {
    auto b = [](float v) { return std::uint8_t(v * 255.0f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

inline bool Near(kv::canvas::Rgba a, kv::canvas::Rgba b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

}  // namespace sk_ui::testing
