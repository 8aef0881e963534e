#pragma once
// The fixture the drawing tests share: a canvas with the faces loaded (skipped with the reason
// when a face file is missing), frames drawn with their texts recorded, pixels read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gallery.h"

namespace drawtest {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    vg = MakeCanvas(missing);
    if (!vg) GTEST_SKIP() << "face file missing: " << missing << " (third_party/fonts not linked)";
  }
  void TearDown() override {
    if (vg) nvgDeleteCanvas(vg);
  }
  std::vector<Text> Texts(const spectrum_ui::Model& m, const std::string& gallery = "") {
    kv::canvas::recordTexts(vg, true);
    Frame(vg, m, gallery.empty() ? "" : GalleryPath(gallery));
    auto texts = JoinTexts(kv::canvas::takeTexts(vg));
    kv::canvas::recordTexts(vg, false);
    return texts;
  }
  kv::canvas::Rgba Pixel(float x, float y) { return kv::canvas::pixel(vg, static_cast<int>(x), static_cast<int>(y)); }
  NVGcontext* vg = nullptr;
};

}  // namespace drawtest
