#pragma once
// How the app shell runs KV Ambrit: its name, menu resource and app object.
#include "kv/apphost/app_shell.h"

namespace ambrit_app {

std::vector<swell::MenuTemplate> AmbritMenu();  // resource 40004
kv::apphost::AppShell AmbritShell();

}  // namespace ambrit_app
