#pragma once
// How the app shell runs KV Strakel: its name, menu resource and app object.
#include "kv/apphost/app_shell.h"

namespace sk_app {

// The menu resource 40004 of the app.
std::vector<swell::MenuTemplate> StrakelMenu();
kv::apphost::AppShell StrakelShell();

}  // namespace sk_app
