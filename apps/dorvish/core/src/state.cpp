/*
 * Turns a session into a byte chunk and reads chunks from version 1 up to the current one back
 * into parameters, module layout and editor size. WriteState appends its fields in the order in
 * which ReadState takes them. ReadState moves a bounds-checked Cursor through the bytes, branches
 * on the version number and returns at the first field that does not fit. Its result says what was
 * replaced, and the end position is set only when the whole state was read.
 */
#include "dorvish/state.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace spectrum {

namespace {

template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  static_assert(std::endian::native == std::endian::little, "chunks are stored little endian");
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// A reader that refuses any value not wholly inside the chunk; positions in 64 bits.
struct Cursor {
  std::string_view data;
  int64_t pos;

  // Compares with the bytes left instead of adding to pos, which could overflow: with 10 bytes and
  // pos 8, a request for 4 fails because only 2 are left.
  bool Has(int64_t bytes) const {
    return bytes >= 0 && pos >= 0 && pos <= static_cast<int64_t>(data.size()) &&
           bytes <= static_cast<int64_t>(data.size()) - pos;
  }
  template <typename T>
  bool Get(T& value) {
    if (!Has(sizeof(T))) return false;
    std::memcpy(&value, data.data() + pos, sizeof(T));
    pos += sizeof(T);
    return true;
  }
  bool Skip(int64_t bytes) {
    if (!Has(bytes)) return false;
    pos += bytes;
    return true;
  }
};

// Number of float64 values each older version stores.
int DoublesOf(int32_t version) {
  // Indexed by version without a check, so the caller must have tested the range. The current
  // version has its own path in ReadState and does not come here.
  static const int table[18] = {0, 3, 3, 20, 33, 35, 37, 38, 39, 41, 42, 46, 47, 48, 49, 55, 57, 62};
  return table[version];
}

}  // namespace

void DefaultParams(double (&params)[kParamCount]) {
  for (int i = 0; i < kParamCount; ++i) params[i] = ParamDefOf(i).defaultValue;
}

void WriteState(std::vector<uint8_t>& chunk, const EditorSize& editor, const spectrum_ui::ModuleLayout& layout,
                const double (&params)[kParamCount]) {
  Put<int32_t>(chunk, kStateVersion);
  Put<int32_t>(chunk, editor.width);
  Put<int32_t>(chunk, editor.height);
  Put<float>(chunk, editor.scale);
  std::string text = layout.Serialize();
  // ReadState stops at the first NUL too. With none in the text, find gives npos and substr keeps
  // it whole.
  text = text.substr(0, text.find('\0'));
  Put<int32_t>(chunk, static_cast<int32_t>(text.size()));
  chunk.insert(chunk.end(), text.begin(), text.end());
  for (double v : params) Put<double>(chunk, v);
}

StateRead ReadState(std::string_view chunk, int64_t pos, double (&params)[kParamCount],
                    spectrum_ui::ModuleLayout& layout) {
  StateRead r;
  Cursor c{chunk, pos};
  int32_t v = 0;
  if (pos < 0 || !c.Get(v) || v < 1 || v > kStateVersion) return r;
  r.version = v;

  if (v <= 2) {
    int32_t n = 0;
    if (!c.Get(n) || n < 0 || n > 24) return r;
    if (v == 2 && !c.Skip(11 * 4)) return r;
    // Stepped over, not read: version 2 with n = 3 skips 44 + 3 x 16 x 4 = 236 bytes in all.
    if (!c.Skip(int64_t{n} * (v == 1 ? 5 : 16) * 4)) return r;
  } else {
    EditorSize e;
    if (!c.Get(e.width) || !c.Get(e.height) || !c.Get(e.scale)) return r;
    r.editorSizeRead = true;
    r.editor = e;
  }

  if (v >= 4) {
    int32_t length = 0;
    if (!c.Get(length)) return r;
    // A negative length would send the reader backwards over the text: refuse the chunk.
    if (length < 0) return r;
    std::string text;
    if (length > 0 && c.Has(length)) {
      std::string_view bytes = chunk.substr(static_cast<size_t>(c.pos), static_cast<size_t>(length));
      text = std::string(bytes.substr(0, bytes.find('\0')));
    }
    spectrum_ui::ModuleLayout scratch;
    scratch.Default();
    // An empty text keeps SPECTRUM alone rather than reading as an empty layout.
    if (!text.empty()) spectrum_ui::ModuleLayout::Parse(text, scratch);
    layout = std::move(scratch);
    r.layoutReplaced = true;
    c.pos += length;  // the values follow all L bytes; reads past the end then fail
  }

  if (v == kStateVersion) {
    for (int i = 0; i < kParamCount; ++i) {
      double value = 0;
      if (!c.Get(value)) {
        // The values before the short read are already in params, so the notification is asked for
        // although the end stays unset.
        r.notifyAllParams = true;
        return r;
      }
      params[i] = StoredValue(i, value);
    }
    r.notifyAllParams = true;
    r.end = c.pos;
    return r;
  }

  // Parameters that an older chunk lacks keep their defaults: version 16 stores 57 values, so
  // index 57 and up are not overwritten.
  DefaultParams(params);
  const int doubles = DoublesOf(v);
  double viewSelection = 0;
  for (int d = 0; d < doubles; ++d) {
    double value = 0;
    if (!c.Get(value)) return r;
    int index = d;
    // In version 3 the value at position 12 is the view selection, not a parameter, so positions
    // 13 to 19 go to parameters 12 to 18.
    if (v == 3) {
      if (d == 12) {
        viewSelection = value;
        continue;
      }
      if (d > 12) index = d - 1;
    }
    params[index] = StoredValue(index, value);
  }

  if (v <= 3) {
    spectrum_ui::ModuleLayout scratch;
    scratch.Default();
    if (v == 3) {
      // Stored as a double, hence the rounding: 1 gives module 1 alone, 2 gives modules 0 and 1,
      // and other values keep the default layout.
      const double selection = std::round(viewSelection);
      if (selection == 1) {
        scratch = spectrum_ui::ModuleLayout{};
        scratch.Add(1);
      } else if (selection == 2) {
        scratch = spectrum_ui::ModuleLayout{};
        scratch.Add(0);
        scratch.Add(1);
      }
      if (spectrum_ui::ModuleLayout::Count(scratch.root) == 0) scratch.Default();
    }
    scratch.maximised = -1;
    layout = std::move(scratch);
    r.layoutReplaced = true;
  }
  r.notifyAllParams = true;
  r.end = c.pos;
  return r;
}

}  // namespace spectrum
