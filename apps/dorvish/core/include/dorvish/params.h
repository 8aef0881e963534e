// The analyzer's 62 parameters: index, name, kind, range, default, step and unit.
// Indices are part of the state chunk and the presets file and never change.
#pragma once

#include <string>

namespace spectrum {

constexpr int kParamCount = 62;

enum class ParamKind { Double, Enum, Bool };

struct ParamDef {
  const char* name;
  ParamKind kind;
  double min, max;
  double defaultValue;
  double step;
  const char* label;  // unit of a Double; empty otherwise
  const char* texts;  // Enum and Bool value texts separated by '|'; empty for a Double
};

// Row i of the table for 0..61.
const ParamDef& ParamDefOf(int index);

// The value a parameter's own setter stores: lists and on/off parameters round to their step
// (halves away from zero), every value is clamped to the range, and a value that is not a
// number takes the default.
double StoredValue(int index, double value);

// The value texts of a list parameter, in value order.
std::string ParamText(int index, int value);

}  // namespace spectrum
