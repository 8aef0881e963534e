#pragma once
// Every text of the link view in five languages, the placeholder filler, the work-phase
// summary line and the time format. Texts are UTF-8 in static storage.
#include "controller.h"

#include <cstdint>
#include <string>

namespace pausanne_link {

enum TextId : int32_t {
    AppRunning, AppStarting, AppOff, BreakInLabel, BreakLabel, BypassLabel, StoppedLabel, IdleLabel, AppLabel,
    OpeningTitle, NotRunningTitle, DimsScreensHint, ClickOpenHint, NotFoundHint, SummaryPlural, SummarySingular,
    ScreensDimmedHint, ActiveAgainHint, ResumeHint, AutoStartTitle, AutoStartHint, RestartTitle, RestartHint,
    BypassTitle, BypassHint, EndButton, BreakNowButton, OpenButton, AudioUnchanged, StartButton,
};
inline constexpr int kTextCount = 30;
inline constexpr int kLanguageCount = 5;

// Rows by TextId, columns by language index (0 de, 1 en, 2 es, 3 fr, 4 it).
extern const char* const kTexts[kTextCount][kLanguageCount];

// The text in the language; a language index outside 0..4 gives English.
const char* Text(TextId id, int32_t language);

// The text with every "{key}" replaced by value; inserted values are not searched again.
std::string Fill(std::string text, const char* key, const std::string& value);

// Milliseconds as "mm:ss" below an hour, else "h:mm:ss"; rounded up to whole seconds with
// 1 ms of tolerance; negative values give "00:00".
std::string Clock(double ms);

namespace ui {
// The work-phase line: block and break lengths and today's breaks, in the model's language.
std::string Summary(const Model& model);
}  // namespace ui

}  // namespace pausanne_link
