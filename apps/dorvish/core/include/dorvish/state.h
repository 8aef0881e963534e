// The analyzer's state chunk: window size, module layout and the 62 parameter values, little
// endian, version 17 written, versions 1 to 17 read. Pure functions over byte buffers; the
// app object applies what a read yields on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorvish/layout.h"
#include "dorvish/params.h"

namespace spectrum {

constexpr int32_t kStateVersion = 17;

struct EditorSize {
  int32_t width = 1100;   // pixels
  int32_t height = 640;   // pixels
  float scale = 1.0f;
};

// Appends the version 17 chunk: version, width, height, scale, layout text length and bytes,
// then the 62 values as float64 in index order.
void WriteState(std::vector<uint8_t>& chunk, const EditorSize& editor, const spectrum_ui::ModuleLayout& layout,
                const double (&params)[kParamCount]);

// What a read changed, in the order it changed it. A refused chunk may still have set some of
// these (as far as it was read); the caller then falls back to defaults for layout and values.
struct StateRead {
  int64_t end = -1;               // position after the last value read; negative: refused
  int32_t version = 0;
  bool editorSizeRead = false;    // versions 3 to 17
  EditorSize editor;
  bool layoutReplaced = false;    // `layout` now holds the chunk's layout
  bool notifyAllParams = false;   // every parameter's change handler should run, in index order
};

// Reads one chunk at `pos`, storing values through each parameter's setter into `params` and
// the layout into `layout`. Never reads outside `chunk`.
StateRead ReadState(std::string_view chunk, int64_t pos, double (&params)[kParamCount],
                    spectrum_ui::ModuleLayout& layout);

// The 62 defaults.
void DefaultParams(double (&params)[kParamCount]);

}  // namespace spectrum
