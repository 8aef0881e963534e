// The settings widgets: one constant table of choice rows, steppers, switches and sliders that
// the layout places, the drawing draws and the input edits. Read-only after its first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spectrum_ui {

enum WidgetKind : int32_t { kChoice = 0, kStepper = 1, kSwitch = 2, kSlider = 3 };

struct WidgetDef {
  const char* label;
  int32_t kind;
  int32_t param;   // 0-61
  int32_t page;    // general tab 0-4
  int32_t column;  // 0 left, 1 right
  float width;     // control width in pixels
  std::vector<const char*> choices;  // choice segments, or a list stepper's value texts
  std::vector<int32_t> values;       // parameter value of each choice segment
  double step;                       // stepper press and wheel notch, slider wheel notch
  const char* format;                // printf format of a typed or shown number, or null
};

// The 57 rows, in their fixed order.
const std::vector<WidgetDef>& SettingWidgets();
// Whether the row's parameter concerns the module (decided by the parameter alone).
bool WidgetBelongs(const WidgetDef& row, int module);
// The text a stepper or slider shows for the value, at most 31 characters, without the locale.
std::string WidgetValueText(const WidgetDef& row, double value);

}  // namespace spectrum_ui
