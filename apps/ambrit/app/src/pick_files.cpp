// KV Ambrit's desktop calls over the platform's dialogs.
#include "ambrit/pick_files.h"

#include "kv/app/desktop_dialogs.h"

#include <sstream>

namespace ambrit_app {

void KelvanePickFiles(iplug::igraphics::IGraphics*, const std::string& extensions,
                      const std::function<void(const std::vector<std::string>&)>& done) {
    kv::app::PickFilesRequest request;
    request.message = kPickFilesMessage;
    std::istringstream words(extensions);
    for (std::string e; words >> e;) request.extensions.push_back(e);
    // Every chosen path goes on as chosen, and a cancelled dialog answers with an empty list:
    // what is not an audio file is refused where files are added, with the rest.
    kv::app::PickFiles(request, [&](const std::vector<std::string>& paths) {
        if (done) done(paths);
    });
}

bool KelvaneStyleAppWindow() { return kv::app::StyleAppWindows("KV Ambrit", 18, 28, 37); }

}  // namespace ambrit_app
