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
    kv::app::PickFiles(request, [&](const std::vector<std::string>& paths) {
        // The dialog's own filter can be bypassed by typing a name; only listed types go on.
        std::vector<std::string> kept;
        for (const std::string& p : paths)
            if (kv::app::MatchesExtension(p, request.extensions)) kept.push_back(p);
        if (done && !kept.empty()) done(kept);
    });
}

bool KelvaneStyleAppWindow() { return kv::app::StyleAppWindows("KV Ambrit", 18, 28, 37); }

}  // namespace ambrit_app
