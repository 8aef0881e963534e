// Built without GTK: there is no desktop window system.
#include "sk_editor/window_system.h"

namespace sk_editor {
WindowSystem* desktopWindowSystem() { return nullptr; }
}  // namespace sk_editor
