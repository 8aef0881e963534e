// The HTML notes page of one saved DAW project: self-contained, no script, loads nothing.
#pragma once

#include "notes/DawNoteImport.h"

namespace quicklook {

// Reads the project (a file or a .logicx folder) and renders its page. Never fails: an unreadable
// file gives a page that shows the error text.
juce::String htmlFor(const juce::File& project);
// The page for a report already read; title is the file name without its extension.
juce::String htmlForReport(const dawnotes::ProjectReport& report, const juce::String& fileTitle);

// HTML escaping of the page's texts (line feeds become <br>).
juce::String esc(const juce::String& text);

}  // namespace quicklook
