#pragma once
// What a plug-in bundle says about itself without running it: the vendor and the VST3
// sub-categories from Contents/Resources/moduleinfo.json and Contents/Info.plist. The finders
// search raw text for a key and take the next value; they never parse. Pure functions; the
// vendor table is built once on first use.
#include <cstddef>
#include <string>

#include "pc/hosted_plugin.h"

namespace pc {

inline constexpr std::size_t kModuleInfoLimit = 4194304;
inline constexpr std::size_t kPlistLimit = 262144;
// The second label of the maker's own bundle identifiers.
inline constexpr const char* kOwnBundleLabel = "kelvane";

// Fills ref.vendor and, for VST3, the first effect class's sub-categories joined by "|".
void FillFileInfo(PluginRef& ref, std::string& subCategories);
// The first bytes of a regular file, at most limit; empty when it is missing, unreadable or
// not a regular file (a FIFO or device never blocks the caller).
std::string ReadFile(const std::string& path, std::size_t limit);
// The string value of the first "key" at or after start; found receives the opening quote.
std::string JsonString(const std::string& text, const std::string& key, std::size_t start,
                       std::size_t* found = nullptr);
// The strings of the array value of the first "key" at or after start, joined by "|".
std::string JsonStringList(const std::string& text, const std::string& key, std::size_t start);
// The first <string> after <key>key</key> in an XML property list.
std::string PlistString(const std::string& text, const std::string& key);
// "com.fabfilter.x" gives "FabFilter"; unknown labels are capitalised; may be empty.
std::string VendorFromBundleId(const std::string& identifier);

}  // namespace pc
