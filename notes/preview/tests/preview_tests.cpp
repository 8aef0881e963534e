// The preview program from outside: its standard output against the notes library's page, the
// private file and the hand-over to the desktop's opener.
#include "fixtures.h"
#include "notes/QuickLookHtml.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The defaults stand for a run that could not be started: exit code -1 and no output, which no
// test here accepts.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Whether anything read bytes of a file since it was last asked (inotify's IN_ACCESS): a count of
// all a program read would also count its reads of /proc and the like, whose length varies.
class ReadWatch {
public:
    // A failed init and a failed watch both end with fd_ at -1, the state watching() reports as
    // unusable. IN_NONBLOCK lets read() return at once when nothing happened; IN_CLOEXEC keeps the
    // descriptor out of the program under test.
    explicit ReadWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_ACCESS) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ReadWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;
    bool watching() const { return fd_ >= 0; }
    // Asking also takes the events out of the queue, so each call answers for the time since the
    // one before. An empty queue makes the non-blocking read fail with -1, which counts as no
    // read. A watch that was never set up would answer the same, so watching() has to be checked
    // first.
    bool read() const {
        char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// Runs the program with the given arguments and collects its standard output as bytes and its
// standard error as text.
ProgramRun runPreview(const std::vector<std::string>& args) {
    // Standard output goes through a pipe, standard error into a temporary file. With two pipes
    // read one after the other, a child that filled the second would block while the parent still
    // waited on the first.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    std::string errName = ::testing::TempDir() + "kv-preview-err-XXXXXX";
    const int errFd = ::mkstemp(errName.data());
    if (errFd < 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errFd, STDERR_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // execv wants a null-terminated array of char*, hence the casts and the final nullptr. If
        // the program cannot be started, the child leaves with 127 through _exit, so it neither
        // runs on into the tests nor calls the parent's exit handlers.
        std::vector<char*> argv;
        const std::string program = KV_BINARY_DIR "/bin/kv-parvane-preview";
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramRun run;
    char buffer[65536];
    // Reading to the end comes before waitpid: a child with more output than the pipe holds would
    // otherwise never finish. The end shows as 0 only because the parent closed its own write end
    // above.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(errFd, 0, SEEK_SET);
    // Parent and child share one file offset through the fork; it stood behind the child's last
    // byte until the lseek above set it back to the start.
    for (;;) {
        const ssize_t n = ::read(errFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.err.append(buffer, static_cast<size_t>(n));
    }
    ::close(errFd);
    ::unlink(errName.c_str());
    return run;
}

notes_fixtures::Bytes projectWithNotes() {
    notes_fixtures::Record bass;
    // The note carries a line break, an ampersand and angle brackets, so the page has to cope with
    // characters that mean something in HTML.
    bass.note = "Saiten neu aufziehen\nDI & Amp <beide>";
    bass.trackName = "Bass";
    bass.projectNote = "Mix bis Freitag";
    bass.projectNoteTime = 1700000000000;
    return notes_fixtures::cubaseProject({{"MAudioTrackEvent", "Bass", "", false}}, notes_fixtures::record(bass));
}

class PreviewProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!juce::File(KV_BINARY_DIR "/bin/kv-parvane-preview").existsAsFile())
            GTEST_SKIP() << "kv-parvane-preview is not built";
        // Under the build folder: the stand-in opener must be executable, and /tmp may be noexec.
        const juce::File base(KV_BINARY_DIR "/test-artifacts/parvane");
        ASSERT_TRUE(notes_fixtures::sharedDirectory(base));
        work = notes_fixtures::freshDirectory(base, "preview");
    }
    void TearDown() override {
        // After a skip or a failed assertion in SetUp, googletest still calls TearDown. work may
        // then be an empty File, which does not exist, and nothing is touched.
        if (work.exists()) {
            chmodAll(work);
            work.deleteRecursively();
        }
    }
    static void chmodAll(const juce::File& dir) {
        for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, true))
            ::chmod(f.getFullPathName().toRawUTF8(), 0700);
    }
    juce::File work;
};

struct PageCase {
    const char* name;
    const char* relativePath;
    // unreadable is written like notes and then loses all its permission bits; none is not written
    // at all, so the program gets a path that leads nowhere.
    enum class Content { notes, text, none, unreadable } content;
    const char* expectedText;  // a text the page must show, or empty
};

TEST_F(PreviewProgram, WritesTheLibrarysPageByteForByteForEveryKindOfFile) {
    const PageCase cases[] = {
        {"project with notes", "a.cpr", PageCase::Content::notes, "Mix bis Freitag"},
        {"umlauts and spaces in the path", "Mix Ü ö/Lied äß 1.cpr", PageCase::Content::notes, "Saiten neu aufziehen"},
        {"a file of another kind", "liste.txt", PageCase::Content::text, ""},
        {"a missing file", "fehlt.cpr", PageCase::Content::none, ""},
        {"a file without read permission", "gesperrt.cpr", PageCase::Content::unreadable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const juce::File file = work.getChildFile(juce::String::fromUTF8(c.relativePath));
        switch (c.content) {
            case PageCase::Content::notes:
                ASSERT_TRUE(notes_fixtures::writeFile(file, projectWithNotes()));
                break;
            case PageCase::Content::text:
                ASSERT_TRUE(notes_fixtures::writeFile(file, "Einkaufsliste\nBrot\n"));
                break;
            case PageCase::Content::unreadable:
                ASSERT_TRUE(notes_fixtures::writeFile(file, projectWithNotes()));
                ::chmod(file.getFullPathName().toRawUTF8(), 0);
                break;
            case PageCase::Content::none:
                break;
        }
        const ProgramRun run = runPreview({file.getFullPathName().toStdString()});
        // A missing or unreadable file still gives a page and exit 0. The expected page is
        // computed while the file is as the program met it, mode 0 included.
        EXPECT_EQ(run.exitCode, 0);
        const std::string expected = quicklook::htmlFor(file).toStdString();
        EXPECT_EQ(run.out, expected);
        // Two empty texts would pass the comparison above; this check makes sure that there is a
        // page at all.
        EXPECT_NE(run.out.find("<html"), std::string::npos);
        if (c.expectedText[0] != '\0') {
            EXPECT_NE(run.out.find(c.expectedText), std::string::npos);
        }
    }
}

TEST_F(PreviewProgram, ResolvesARelativePathAgainstTheWorkingFolder) {
    const juce::File file = work.getChildFile("rel.cpr");
    ASSERT_TRUE(notes_fixtures::writeFile(file, projectWithNotes()));
    // The working folder belongs to the whole process, and the child inherits it at the fork. It
    // is put back before the checks, since later tests share it and TearDown deletes work.
    const juce::File before = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(work.setAsCurrentWorkingDirectory());
    const ProgramRun run = runPreview({"rel.cpr"});
    before.setAsCurrentWorkingDirectory();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, quicklook::htmlFor(file).toStdString());
}

TEST_F(PreviewProgram, WrongArgumentsGiveUsageAndExitTwoWithNothingOnStandardOutput) {
    // No file, --show without a file, two files, and --show with two files. The lists have 0, 1, 2
    // and 3 entries, so the size alone names the failing case in the trace.
    const std::vector<std::vector<std::string>> cases = {{}, {"--show"}, {"a.cpr", "b.cpr"}, {"--show", "a", "b"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        const ProgramRun run = runPreview(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty());
    }
}

// A file larger than any project is refused before it is read, with the reason and exit 1, in
// both forms: no page, and nothing for the browser. A sparse file, so the test takes no disk.
TEST_F(PreviewProgram, AFileOverOneGigabyteIsRefusedUnreadWithExitOne) {
    const juce::File big = work.getChildFile("big.rpp");
    ASSERT_TRUE(big.create().wasOk());
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), off_t(dawnotes::kMaxProjectBytes + 1)), 0);
    // Where --show would put its page, and an opener that would record being started.
    const juce::File runtime = work.getChildFile("run");
    const juce::File bin = work.getChildFile("bin");
    ASSERT_TRUE(runtime.createDirectory() && bin.createDirectory());
    const juce::File opener = bin.getChildFile("xdg-open");
    // $0 is the script's own path, so a start would leave xdg-open.started beside it, which the
    // last check looks for.
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\ntouch \"$0.started\"\n", false, false, "\n"));
    ASSERT_EQ(::chmod(opener.getFullPathName().toRawUTF8(), 0755), 0);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the
    // pointer serves only as a flag that tells an unset variable from an empty one.
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    const std::string bigPath = big.getFullPathName().toStdString();
    const ReadWatch watch(bigPath);
    ASSERT_TRUE(watch.watching()) << "no inotify: the test cannot see what was read";
    {
        // Proves that the watch works before its silence is taken as evidence: one byte is read
        // here and has to show up. The check also empties the queue, so this read is not counted
        // against the first form.
        std::FILE* f = std::fopen(bigPath.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fgetc(f);
        std::fclose(f);
        ASSERT_TRUE(watch.read()) << "inotify does not see a read of the file";
    }
    const std::vector<std::vector<std::string>> forms = {{big.getFullPathName().toStdString()},
                                                         {"--show", big.getFullPathName().toStdString()}};
    for (const auto& args : forms) {
        SCOPED_TRACE(args.front());
        const ProgramRun run = runPreview(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(run.err, "kv-parvane-preview: " + big.getFullPathName().toStdString() + " is larger than 1 GB: no project\n");
        // runPreview returns only after the program has ended, so a read it made would already be
        // in the queue.
        EXPECT_FALSE(watch.read()) << "bytes of the file were read before it was refused";
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    if (oldRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtime.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE(bin.getChildFile("xdg-open.started").exists());
}

// --show hands a new private file to xdg-open; a stand-in opener on PATH records what it got.
TEST_F(PreviewProgram, ShowWritesAPrivatePageAndHandsItToTheDesktopOpener) {
    struct ShowCase {
        const char* name;
        bool runtimeFolder;  // XDG_RUNTIME_DIR set, else the temporary folder is used
    };
    const ShowCase cases[] = {{"runtime folder", true}, {"temporary folder", false}};
    const juce::File project = work.getChildFile(juce::String::fromUTF8("Lied ä.cpr"));
    ASSERT_TRUE(notes_fixtures::writeFile(project, projectWithNotes()));
    const juce::File bin = work.getChildFile("bin");
    ASSERT_TRUE(bin.createDirectory());
    const juce::File opener = bin.getChildFile("xdg-open");
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nprintf '%s' \"$1\" > \"$KV_TEST_OPENED.part\" && mv \"$KV_TEST_OPENED.part\" \"$KV_TEST_OPENED\"\n", false, false, "\n"));
    ASSERT_EQ(::chmod(opener.getFullPathName().toRawUTF8(), 0755), 0);

    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and record, so the second wait cannot be satisfied by what
        // the first run left.
        const juce::File folder = work.getChildFile(c.runtimeFolder ? "run" : "tmp");
        ASSERT_TRUE(folder.createDirectory());
        if (c.runtimeFolder) {
            ::setenv("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
        }
        const juce::File record = work.getChildFile(juce::String("opened-") + (c.runtimeFolder ? "run" : "tmp"));
        ::setenv("KV_TEST_OPENED", record.getFullPathName().toRawUTF8(), 1);

        const ProgramRun run = runPreview({"--show", project.getFullPathName().toStdString()});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.empty());
        // The opener runs detached; wait for its record (bounded, no speed asserted).
        for (int i = 0; i < 600 && !record.existsAsFile(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // After 600 waits of 50 ms, about 30 seconds, a missing record fails the test instead of
        // hanging it.
        ASSERT_TRUE(record.existsAsFile());
        const juce::File page(record.loadFileAsString());
        EXPECT_EQ(page.getParentDirectory(), folder);
        EXPECT_TRUE(page.getFileName().endsWith(".html"));
        struct stat st {};
        ASSERT_EQ(::stat(page.getFullPathName().toRawUTF8(), &st), 0);
        // The mask drops the file type bits of st_mode; 0600 leaves reading and writing to the
        // owner and nothing to group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        juce::MemoryBlock bytes;
        ASSERT_TRUE(page.loadFileAsData(bytes));
        // A String made from the block would stop at a zero byte and come out shorter, so
        // comparing the sizes catches one inside the page.
        EXPECT_EQ(bytes.toString().toStdString().size(), bytes.getSize());
        EXPECT_EQ(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()),
                  quicklook::htmlFor(project).toStdString());
    }

    ::setenv("PATH", oldPath.c_str(), 1);
    if (oldRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
    if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1); else ::unsetenv("TMPDIR");
    ::unsetenv("KV_TEST_OPENED");
}

}  // namespace
