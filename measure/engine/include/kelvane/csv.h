#pragma once
// The report CSV file: comment lines carrying page, title, metadata, notes and plot settings,
// then one "plot,series,x,y" table of all curve points. The app and the command-line tool both
// read and write it, so the bytes are fixed; the reader accepts any of the five languages.

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/report.h"

namespace kelvane {

// Ordered (English key, verbatim value) pairs, such as ("Sample rate", "48000 Hz").
using Metadata = std::vector<std::pair<std::string, std::string>>;

// Writes the whole file to `out` in `lang`; the caller opens, checks and closes the stream.
// A report that readCsv gave, written in any language, reads back as the same report and writes
// the same bytes again. Texts are written as the file can carry them, the same way every time:
// in titles and labels " | " becomes " / ", as does a bar that would join a separator, a line
// feed becomes a space and spaces the reader trims are left out; a plot title starts with neither
// "#" nor a space; in the table commas and line breaks become spaces; numbers keep nine
// significant digits. Plots and curves whose written names meet are written as one, as the reader
// would join them. A metadata or note line that would read as a page or plot line gets a space
// before its colon ("Plot : ...").
void writeCsv(std::ostream& out, const Report& report, const Metadata& metadata, Lang lang);

// Reads a file written in any language back into `report` (reset first). Metadata entries are
// appended to *metadata when it is not null. Returns false with the reason in `error`; then the
// report and metadata hold what was read so far and are meant to be discarded.
bool readCsv(std::istream& in, Report& report, Metadata* metadata, std::string& error);

}  // namespace kelvane
