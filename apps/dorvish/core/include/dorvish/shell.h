// KV Dorvish in the app shell: its menu resource, the shell description with command 40030
// (Show Log and Crash Reports), and that command's action.
#pragma once

#include <vector>

#include "kv/apphost/app_shell.h"

namespace spectrum {

inline constexpr int kShowLogCommand = 40030;

// Resource 40004: "&File", "&Debug" (with "Show &Log and Crash Reports..."), "&Help".
std::vector<swell::MenuTemplate> DorvishMenu();
kv::apphost::AppShell DorvishShell();

}  // namespace spectrum

// Creates the report folder, logs the request and opens the folder in the file manager
// through the window's graphics. Nothing without a home folder.
void AppShowLogFolder();
