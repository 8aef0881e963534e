#pragma once
// The project name from the host's main window title, by kind of host. Pure functions;
// also linked into the notes plug-in, which takes its song titles the same way.
#include <string>

namespace horvel {

enum HostKind : int {
    kHostOther = 0,
    kHostCubase = 1,  // Cubase and Nuendo
    kHostLogic = 2,
    kHostReaper = 3,
    kHostProTools = 4,
    kHostLive = 5,
    kHostStudioOne = 6,
    kHostBitwig = 7,
    kHostFLStudio = 8,
};

// The kind for one of iPlug2's host ids (3 and 4 Cubase/Nuendo, 21 Logic, 1 REAPER,
// 2 Pro Tools, 9 Live, 26 Studio One, 34 Bitwig, 7 FL Studio); any other is kHostOther.
HostKind HostKindFromHostId(int hostId);

// The name found in a title, "" when none. Byte-exact, case-sensitive searches.
std::string ProjectNameFromTitle(const std::string& title, HostKind kind);
// Removes the first known project-file extension the text ends with.
std::string StripExtension(const std::string& text);
// Trims TAB, LF, CR, space and "*" at both ends.
std::string TrimName(const std::string& text);

}  // namespace horvel
