#pragma once
#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

// Measures one page of one device. Page values above 6 give an empty report carrying the page.
// Failures and cancellation leave as exceptions; no partial report is returned.
Report measure(Page page, Processor& processor, Config config, Cancel cancel);

}  // namespace kelvane
