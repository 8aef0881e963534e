// KV Parvane Reader: the application, its window and the three ways it starts.
#include "CommandLine.h"
#include "ReaderComponent.h"

#include <iostream>

namespace {

class ReaderApplication : public juce::JUCEApplication {
public:
    class Window : public juce::DocumentWindow {
    public:
        explicit Window(const juce::String& title)
            : juce::DocumentWindow(title, kelvane::col::bg, juce::DocumentWindow::allButtons) {
            setUsingNativeTitleBar(true);
            setContentOwned(new ReaderComponent(), true);
            setResizable(true, true);
            setResizeLimits(560, 360, 2000, 1600);
            centreWithSize(getWidth(), getHeight());
            setVisible(true);
        }
        ~Window() override = default;
        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

    // JUCE has set up its command line by now and drawn nothing yet.
    ReaderApplication() {
        if (reader::isHeadless(reader::tokens(getCommandLineParameters(), true))) reader::keepOffDisplays();
    }
    ~ReaderApplication() override = default;
    const juce::String getApplicationName() override { return "KV Parvane Reader"; }
    const juce::String getApplicationVersion() override { return "1.0.3"; }
    // JUCE's own hand-over cannot reach a running instance on Linux (and would make a headless
    // run quit silently while a window is open); the socket below does it instead.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override {
        const auto t = reader::tokens(commandLine, true);
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const int n = t.size();
        if (reader::isHeadless(t)) {
            juce::String error;
            const int rc = t[0] == "--html" ? reader::runHtml(t, cwd, error) : reader::runSnapshot(t, cwd, error);
            if (rc != 0) std::cerr << "kv-parvane-reader: " << error.toStdString() << "\n";
            setApplicationReturnValue(rc);
            quit();
            return;
        }
        if (reader::sendToRunningInstance(reader::handOverLine(t, cwd))) {
            setApplicationReturnValue(0);
            quit();
            return;
        }
        mainWindow = std::make_unique<Window>(getApplicationName());
        session.reader = dynamic_cast<ReaderComponent*>(mainWindow->getContentComponent());
        // KV_PARVANE_READER_CLOCK_FILE names a file whose number is the reader's millisecond clock
        // (read at every use), so that the window tests decide the 3-second rule, not the machine.
        const auto clockFile = juce::SystemStats::getEnvironmentVariable("KV_PARVANE_READER_CLOCK_FILE", {});
        if (session.reader != nullptr && clockFile.startsWithChar('/'))
            session.reader->clock = [clockFile] {
                return juce::uint32(juce::File(clockFile).loadFileAsString().trim().getLargeIntValue());
            };
        juce::String error;
        listener = reader::InstanceListener::start([this](const juce::String& line) { anotherInstanceStarted(line); }, error);
        if (!listener) std::cerr << "kv-parvane-reader: later starts open their own window (" << error.toStdString() << ")\n";
        if (n > 0) openFiles(t, false);
        if (!session.pending.isEmpty()) {
            openFiles(session.pending, n > 0);
            session.pending.clear();
        }
    }

    void shutdown() override {
        listener.reset();
        session.reader = nullptr;
        mainWindow.reset();
    }

    void anotherInstanceStarted(const juce::String& commandLine) override {
        if (session.anotherInstanceStarted(commandLine) && mainWindow) {
            reportLoaded();
            mainWindow->toFront(true);
        }
    }

    void systemRequestedQuit() override { quit(); }

    void openFiles(const juce::StringArray& items, bool append) {
        session.openFiles(items, append);
        reportLoaded();
    }

private:
    // KV_PARVANE_READER_REPORT names a file that receives the loaded files after every load, one
    // path a line: the window tests read what the reader shows from it.
    void reportLoaded() const {
        const auto path = juce::SystemStats::getEnvironmentVariable("KV_PARVANE_READER_REPORT", {});
        if (!path.startsWithChar('/') || session.reader == nullptr) return;
        juce::String lines;
        for (const auto& s : session.reader->loadedSongs()) lines << s.file.getFullPathName() << "\n";
        juce::File(path).replaceWithText(lines, false, false, "\n");
    }

    std::unique_ptr<Window> mainWindow;
    std::unique_ptr<reader::InstanceListener> listener;
    reader::Session session;
};

}  // namespace

START_JUCE_APPLICATION(ReaderApplication)
