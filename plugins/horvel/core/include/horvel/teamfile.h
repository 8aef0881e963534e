#pragma once
// The team file: one project's work log shared by several people through a text file in a
// shared folder ("HORVEL-TEAM\t1", a "P" line with the project name, the work-log text).
// Every write goes through a unique temporary file in the target's folder and a rename,
// so readers see the old or the new text, never a mix. Main thread; no locks of its own.
#include <string>
#include <string_view>

#include "horvel/worklog.h"

namespace horvel::teamfile {

// How a path may be written as a team file.
enum class Target {
    Writable,  // absent, empty, or already a team file
    Foreign,   // holds other bytes: never replaced
    Unreadable // exists but cannot be read
};

// Reads the whole file; false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::string& text);
// Whether the path may be written as a team file (a linked path can come from a loaded
// project, so a file that is not ours is never overwritten).
Target Check(const std::string& path);

// Two-way merge of the file and the log; writes the file when it lacks something of the
// log or names another project. changed: the file brought something into the log.
// False when the file could not be written or is not ours.
bool Sync(const std::string& path, WorkLog& log, const std::string& projectName, bool& changed);
std::string Build(const WorkLog& log, const std::string& projectName);
// Project name of the first "P" line after a line break; empty when there is none.
std::string ProjectOf(std::string_view text);
// Writes text through a uniquely named temporary file in the target's folder (created
// exclusively, flushed, renamed over the target; removed on failure).
bool WriteAtomic(const std::string& path, std::string_view text);

}  // namespace horvel::teamfile
