#pragma once
// The rules that turn what the scanner found into the installed list: the category from the
// declared words and the name, the maker's own plug-ins, the comparison plug-in left out, the
// order and the duplicates. Pure functions; lower-casing is the C library's tolower.
#include <string>
#include <vector>

#include "pc/hosted_plugin.h"

namespace pc {

// One of the fourteen browser types: the declared words ("Fx|EQ", separated by ',', ';' or
// '|') decide first, in their order; then the name's words; "Other" last.
std::string Categorize(const std::string& declaredWords, const std::string& name);

// The reference is the comparison plug-in itself ("vantor", "KV Vantor", blanks ignored).
bool IsOwnPlugin(const PluginRef& ref);
// One of the maker's plug-ins: its vendor or its "KV " name prefix says so.
bool IsKelvane(const PluginRef& ref);
// The maker's plug-ins get the maker's vendor name, lose "KV " and may get a fixed category.
void TidyKelvane(PluginRef& ref);
// Drops the comparison plug-in, tidies the maker's, sorts stably by format and then by name
// (ASCII case folded, unsigned bytes) and drops an entry equal in format, path and id to the
// one kept before it.
std::vector<PluginRef> FinishInstalledList(std::vector<PluginRef> found);
// Name order of the installed list.
bool NameBefore(const std::string& a, const std::string& b);

}  // namespace pc
