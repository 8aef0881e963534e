/*
 * Runs the analysis behind one page and returns its report. Inputs are checked first, then a
 * single builder fills the report in place using the caller's processor and settings.
 */
#include "kelvane/measure.h"

#include <stdexcept>
#include <string>

#include "page_common.h"

namespace kelvane {

Report measure(Page page, Processor& processor, Config config, Cancel cancel) {
    Report report;
    report.page = page;
    // An enum can carry a number without an enumerator through a cast. Outside 0 to 6 the report
    // comes back with just its page set, and the processor is not run.
    const auto value = static_cast<std::int32_t>(page);
    if (value < 0 || value > 6) return report;

    if (page == Page::Dynamics && config.levelDbfs <= -42)
        throw std::invalid_argument("Dynamics needs an input level above -42 dBFS (the quiet probe level)");

    // One case runs per call, so each may move cancel away.
    switch (page) {
    case Page::Frequency:
        detail::buildFrequencyPage(report, processor, config, std::move(cancel));
        return report;
    case Page::Harmonics:
        detail::buildHarmonicsPage(report, processor, config, std::move(cancel));
        return report;
    case Page::Impulse:
        detail::buildImpulsePage(report, processor, config, std::move(cancel));
        return report;
    case Page::Dynamics:
        detail::buildDynamicsPage(report, processor, config, std::move(cancel));
        return report;
    case Page::PreTest:
        detail::buildPreTestPage(report, processor, config, std::move(cancel));
        return report;
    case Page::Reverb:
        detail::buildReverbPage(report, processor, config, std::move(cancel));
        return report;
    case Page::Aliasing:
        detail::buildAliasingPage(report, processor, config, std::move(cancel));
        return report;
    }
    return report;
}

}  // namespace kelvane
