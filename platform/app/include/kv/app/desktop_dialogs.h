#pragma once
// Desktop calls an app needs beside its window layer: a modal open dialog that takes several
// files at once, and the dark look of the main window. On a GTK display they show native
// dialogs; without one (headless runs, tests) the file dialog takes the queued answers and
// records what it was asked. UI thread only.
#include <functional>
#include <string>
#include <vector>

namespace kv::app {

struct PickFilesRequest {
    std::string message;                  // shown above the file list
    std::vector<std::string> extensions;  // without dots; matched in any letter case
};

// Shows the dialog (modal) and calls done with the chosen absolute paths, empty when cancelled.
void PickFiles(const PickFilesRequest& request, const std::function<void(const std::vector<std::string>&)>& done);

// Headless: the answers of the next dialogs, in order; a dialog without an answer is cancelled.
void QueuePickFilesAnswer(std::vector<std::string> paths);
// Headless: every dialog asked for since the start, oldest first.
const std::vector<PickFilesRequest>& PickFilesShown();

// True when the name's extension is one of the list, in any letter case.
bool MatchesExtension(const std::string& name, const std::vector<std::string>& extensions);

// Gives the app's top-level windows the dark theme variant, the background colour and the
// title. False when there is no native window yet (headless, or before the window shows), so
// a caller tries again later.
bool StyleAppWindows(const std::string& title, unsigned char r, unsigned char g, unsigned char b);

}  // namespace kv::app
