/*
 * Checks the hosting library from loading a module to running a block of audio through it, along
 * with the smaller types that path relies on. The loading tests hand Module::create real bundles
 * and ELF files written on the spot to the temporary directory, and match the text it leaves in
 * its error string. The provider test follows the full route: module, factory, class list,
 * component and controller, then a parameter change that reaches the processor through two
 * containers. The run loop tests use pipes as descriptors and count callbacks on the test's own
 * thread; the GLib one is built only where KV_HAVE_GLIB is set.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <atomic>
#include <vector>
#include <fstream>

#include "kv/vst/hosting.h"

#include <unistd.h>

#if KV_HAVE_GLIB
#include <glib.h>

#include "kv/vst/glib_run_loop.h"
#endif

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kv::vst::hosting;

namespace {
// The two paths below are built from this string, so it has to stay first: objects of one file are
// initialised in the order they are defined.
const std::string kFixtures = std::string(KV_BINARY_DIR) + "/test-fixtures";
const std::string kForeign = kFixtures + "/Foreign.vst3";
const std::string kFixture = kFixtures + "/KV Fixture.vst3";
}  // namespace

// Shows that the refusal comes from inspecting the file rather than from loading it. A shared
// object's constructors run inside dlopen, so a check made after loading would already have let
// the foreign code leave its mark, the tripwire file.
TEST(ModuleLoading, SharedObjectWithoutFactoryEntryIsRefusedBeforeAnyOfItsCodeRuns) {
    const std::string tripwire = testing::TempDir() + "/foreign-tripwire";
    // A file left by an earlier run would fail the last check although no foreign code ran this
    // time.
    std::filesystem::remove(tripwire);
    // Set before create, because a constructor would read it during the load itself.
    setenv("KV_FOREIGN_TRIPWIRE", tripwire.c_str(), 1);
    std::string error;
    auto module = Module::create(kForeign, error);
    EXPECT_EQ(module, nullptr);
    // The message has to name the problem, the missing symbol and the binary inside the bundle,
    // not just the bundle that was passed in.
    EXPECT_NE(error.find("Not a VST3 module"), std::string::npos) << error;
    EXPECT_NE(error.find("does not export GetPluginFactory"), std::string::npos) << error;
    EXPECT_NE(error.find("Foreign.so"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(tripwire)) << "the foreign module's constructor ran";
    unsetenv("KV_FOREIGN_TRIPWIRE");
}

// Each file is damaged or unsuitable in one particular way, so the expected text also tells which
// of the loader's checks refused it.
TEST(ModuleLoading, FilesThatAreNoVst3ModuleAreRefusedWithTheirReason) {
    const std::string notElf = testing::TempDir() + "/NotElf.so";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // loader opens the file.
    std::ofstream(notElf) << "#!/bin/sh\n";
    // The first half of a real module: its section table, at the end, is cut off.
    const std::string truncated = testing::TempDir() + "/Truncated.so";
    {
        std::ifstream in(Module::binaryPath(kFixture), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Guards the premise of the case: half of more than 4096 bytes still holds the whole ELF
        // header, so the refusal must come from the missing section table and not from a bad
        // header. An unreadable fixture gives zero bytes and stops here.
        ASSERT_GT(bytes.size(), 4096u);
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // Writes 256 bytes: a 64-byte ELF header followed by zeros, with no section table. The class,
    // machine and type must therefore be checked before the sections, or these files would be
    // refused for the wrong reason. The 64-bit header also serves the 32-bit case, since the
    // identification, type and machine fields lie at the same offsets in both layouts.
    auto elfWith = [](const std::string& name, unsigned char elfClass, uint16_t machine, uint16_t type) {
        const std::string path = testing::TempDir() + "/" + name;
        std::string bytes(256, '\0');
        Elf64_Ehdr eh{};
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = elfClass;
        eh.e_machine = machine;
        eh.e_type = type;
        std::memcpy(bytes.data(), &eh, sizeof eh);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    struct Case {
        std::string path, expected;
    } cases[] = {
        {kFixtures + "/Missing.vst3", "not found or not readable"},
        {notElf, "is not an ELF shared object"},
        {truncated, "truncated or damaged"},
        {elfWith("Arm64.so", ELFCLASS64, EM_AARCH64, ET_DYN), "is not built for x86_64 Linux"},
        {elfWith("Elf32.so", ELFCLASS32, EM_386, ET_DYN), "is not built for x86_64 Linux"},
        {elfWith("Program.so", ELFCLASS64, EM_X86_64, ET_EXEC), "is not a shared object"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so that text from the previous refusal cannot satisfy this
        // one.
        std::string error;
        EXPECT_EQ(Module::create(c.path, error), nullptr);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.path << ": " << error;
    }
}

// Pins the fixture's classes by index. The provider test takes classes[0] as the gain effect, so
// reordering the fixture's factory breaks both tests.
TEST(ModuleLoading, ListsFactoryAndClassesInFactoryOrder) {
    std::string error;
    auto module = Module::create(kFixture, error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->getName(), "KV Fixture");
    const FactoryInfo fi = module->getFactory().info();
    EXPECT_EQ(fi.vendor, "Kelvane Audio");
    EXPECT_TRUE(fi.unicode());
    const auto classes = module->getFactory().classInfos();
    // An assertion rather than an expectation, since the indexing below would run past the end of
    // a shorter list.
    ASSERT_EQ(classes.size(), 4u);
    EXPECT_EQ(classes[0].name, "Fixture Gain");
    EXPECT_EQ(classes[0].ID.toString(), "4A178FFDAF41FFB2F2C7E4A5D34B079E");
    EXPECT_EQ(classes[0].category, "Audio Module Class");
    EXPECT_EQ(classes[0].subCategoriesString(), "Fx|Tools");
    EXPECT_EQ(classes[0].classFlags, uint32(kSimpleModeSupported));
    EXPECT_EQ(classes[0].cardinality, PClassInfo::kManyInstances);
    EXPECT_EQ(classes[0].sdkVersion, "VST 3.8.1");
    EXPECT_EQ(classes[1].category, "Component Controller Class");
    // The same kind of data as the joined "Fx|Tools" above, here in its split form: one string per
    // category, without the bar.
    EXPECT_EQ(classes[2].subCategories, (std::vector<std::string>{"Instrument", "Synth"}));
    EXPECT_EQ(classes[3].version, "2.0.0");
}

// Reads the file the build has left in the bundle; the tool is not run here. The searches include
// spacing, so changing the blanks after colons or commas in kv-moduleinfo's output fails this test
// even though the JSON stays valid.
TEST(ModuleLoading, ModuleInfoJsonIsWrittenBesideTheModule) {
    std::ifstream f(kFixture + "/Contents/Resources/moduleinfo.json");
    ASSERT_TRUE(f);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"CID\": \"4A178FFDAF41FFB2F2C7E4A5D34B079E\""), std::string::npos);
    EXPECT_NE(text.find("\"Sub Categories\": [\"Instrument\", \"Synth\"]"), std::string::npos);
}

// Plays the host for one block: publish the context, load, create and connect the plug-in, queue a
// gain change, process, and compare the output.
TEST(PlugProvider, CreatesSeparateControllerConnectsAndSyncsState) {
    auto host = owned(new HostApplication("Test"));
    // Set before the provider is initialised, so that the host context is in place when the
    // plug-in is created.
    PluginContextFactory::instance().setPluginContext(static_cast<IHostApplication*>(host.get()));
    std::string error;
    auto module = Module::create(kFixture, error);
    ASSERT_TRUE(module) << error;
    const auto classes = module->getFactory().classInfos();
    auto provider = owned(new PlugProvider(module->getFactory(), classes[0]));
    ASSERT_TRUE(provider->initialize());
    auto component = provider->getComponentPtr();
    auto controller = provider->getControllerPtr();
    ASSERT_TRUE(component);
    ASSERT_TRUE(controller);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(0), 0.5);  // the component's state reached it
    auto processor = queryPtr<IAudioProcessor>(component.get());
    ASSERT_TRUE(processor);

    HostProcessData data;
    // Needs the component, since the number of buses and channels comes from it; here the main
    // input turns out to be stereo.
    ASSERT_TRUE(data.prepare(*component, 8, kSample32));
    EXPECT_EQ(data.channelCount(kInput, 0), 2);
    ParameterChanges changes(4);
    ParameterChangeTransfer transfer(16);
    // The change takes the route of an edit: into the transfer, then into the block's parameter
    // changes, which the processor reads through data. At offset 0 it applies to the whole block,
    // so an input of 1.0 at gain 0.25 must give 0.25 even in the last sample.
    ASSERT_TRUE(transfer.addChange(0, 0.25, 0));
    transfer.transferChangesTo(changes);
    data.inputParameterChanges = &changes;
    data.numSamples = 8;
    for (int i = 0; i < 8; ++i) data.channel32(kInput, 0, 0)[i] = 1.0f;
    ASSERT_EQ(processor->process(data), kResultOk);
    EXPECT_FLOAT_EQ(data.channel32(kOutput, 0, 0)[7], 0.25f);
    // The context factory is one instance for the whole process, while the host belongs to this
    // test, so the pointer is taken back before the host goes.
    PluginContextFactory::instance().setPluginContext(nullptr);
}

// Covers the two limits a caller must know: a queue holds one point per offset, sorted, and the
// number of parameters is fixed at construction, with a null result once it is used up.
TEST(ParameterChanges, QueuesKeepOffsetsSortedAndRoomIsFixed) {
    ParameterChanges changes(2);
    int32 index = -1;
    auto* q = changes.addParameterData(7, index);
    ASSERT_NE(q, nullptr);
    // Four points go in but three remain: the second 10 falls on the existing one, and 30, 10, 20
    // come out as 10, 20, 30.
    for (int32 off : {30, 10, 20, 10}) q->addPoint(off, off / 100.0, index);
    ASSERT_EQ(q->getPointCount(), 3);
    int32 off;
    ParamValue v;
    for (int32 i = 0; i < 3; ++i) {
        q->getPoint(i, off, v);
        EXPECT_EQ(off, 10 * (i + 1));
    }
    EXPECT_EQ(changes.addParameterData(7, index), q);  // same parameter, same queue
    EXPECT_NE(changes.addParameterData(8, index), nullptr);
    EXPECT_EQ(changes.addParameterData(9, index), nullptr);  // only two parameters fit
}

// With room for two, the third change is refused and the caller learns it from the result. Both
// accepted changes have the same parameter id, so they arrive as two points of one queue. The
// transfer also frees the room, which is why the last addChange succeeds.
TEST(ParameterChanges, TransferDropsWhenFullAndDeliversInOrder) {
    ParameterChangeTransfer transfer(2);
    EXPECT_TRUE(transfer.addChange(1, 0.1, 0));
    EXPECT_TRUE(transfer.addChange(1, 0.2, 5));
    EXPECT_FALSE(transfer.addChange(1, 0.3, 6));
    ParameterChanges changes(4);
    transfer.transferChangesTo(changes);
    ASSERT_EQ(changes.getParameterCount(), 1);
    EXPECT_EQ(changes.getParameterData(0)->getPointCount(), 2);
    EXPECT_TRUE(transfer.addChange(2, 0.4, 0));
}

TEST(ParameterChangeTransfer, ChangesFromSeveralEditingThreadsArriveWholeAndOnce) {
    // A host's UI thread and a hosted plug-in's own thread edit at once while the audio thread
    // drains: every accepted change must arrive once, whole. Each change gets its own parameter
    // id, so that no two share a queue point.
    constexpr int kWriters = 4, kPerWriter = 20000, kRoom = 64;
    // Room for 64 against 80,000 attempted changes, so writers can find it full; the test
    // therefore compares with the changes accepted, not with those tried.
    ParameterChangeTransfer transfer(kRoom);
    std::atomic<int> writersLeft{kWriters};
    // Each writer increments only its own element, and the test reads them after the joins, so
    // plain integers need no lock.
    std::vector<int> accepted(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is copied because the loop variable changes while the thread runs; the
        // rest is shared by reference and outlives the threads, which are joined below.
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
                if (transfer.addChange(ParamID(w * kPerWriter + i), ParamValue(w) / kWriters, i % kRoom))
                    ++accepted[size_t(w)];
            // Counted down after the writer's last change, so zero means that no more changes can
            // come.
            --writersLeft;
        });
    }
    std::vector<int> received(kWriters, 0);
    std::vector<bool> seen(size_t(kWriters * kPerWriter), false);
    bool intact = true;
    ParameterChanges changes(kRoom);
    // Takes what has arrived and works out from the id alone what the change must hold. Id 40005
    // is writer 2, step 5, so the offset must be 5 and the value 0.5. The values are quarters,
    // which a double holds exactly, so they can be compared without a tolerance. The queues are
    // cleared at the end, or the next pass would count the same points again.
    auto drain = [&] {
        transfer.transferChangesTo(changes);
        for (int32 q = 0; q < changes.getParameterCount(); ++q) {
            auto* queue = changes.getParameterData(q);
            const auto id = int(queue->getParameterId());
            int32 offset = -1;
            ParamValue value = -1;
            if (id < 0 || id >= kWriters * kPerWriter || queue->getPointCount() != 1) {
                intact = false;
                continue;
            }
            queue->getPoint(0, offset, value);
            const int w = id / kPerWriter, i = id % kPerWriter;
            if (seen[size_t(id)] || offset != i % kRoom || value != ParamValue(w) / kWriters) intact = false;
            seen[size_t(id)] = true;
            ++received[size_t(w)];
        }
        changes.clearQueue();
    };
    while (writersLeft.load() > 0) drain();
    // Picks up changes accepted after the loop's last pass had gone by but before the final writer
    // counted itself out.
    drain();
    for (auto& t : writers) t.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(received, accepted);
}

// The text is the four words in order as 32 hexadecimal digits, written in upper case but read in
// either case. Text that is too short, or of the right length with one character that is no digit,
// is refused.
TEST(Uid, TextFormRoundTripsAndRejectsBadText) {
    const Uid id(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    EXPECT_EQ(id.toString(), "0123456789ABCDEFFEDCBA9876543210");
    Uid back;
    ASSERT_TRUE(Uid::fromString("0123456789abcdeffedcba9876543210", back));
    EXPECT_EQ(back, id);
    EXPECT_FALSE(Uid::fromString("0123", back));
    EXPECT_FALSE(Uid::fromString("0123456789ABCDEFFEDCBA987654321G", back));
}

TEST(MemoryStream, ReadsWritesSeeksAndViewsAreReadOnly) {
    auto s = owned(new MemoryStream);
    char text[] = "abcdef";
    ASSERT_EQ(s->write(text, 6, nullptr), kResultOk);
    s->seek(2, IBStream::kIBSeekSet, nullptr);
    char buf[8]{};
    int32 n = 0;
    // Asks for 8 bytes where 4 remain after the seek: the read is cut short and n reports it. The
    // buffer starts zeroed, so the four bytes end as a C string.
    s->read(buf, 8, &n);
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(buf, "cdef");
    // Built over existing memory, the stream is a view of its first 3 bytes and refuses writes,
    // unlike the default-constructed one above.
    auto view = owned(new MemoryStream(text, 3));
    char x = 'x';
    EXPECT_NE(view->write(&x, 1, nullptr), kResultOk);
    EXPECT_EQ(view->str(), "abc");
}

TEST(Strings, Utf16RoundTrip) {
    // The mix matters: the last character lies beyond the 16-bit range and needs a surrogate pair
    // in UTF-16, while the others need one unit.
    const std::string s = "Spur · Ä 🎵";
    EXPECT_EQ(toUtf8(toUtf16(s)), s);
    String128 buf;
    // The limit of 4 includes the terminator, which leaves three characters.
    copyString(buf, 4, "abcdef");
    EXPECT_EQ(toUtf8(buf), "abc");
}

// A damaged or hostile file whose offsets wrap around when added is refused, never read
// out of bounds.
TEST(ModuleLoading, SectionOffsetsThatOverflowAreRefused) {
    // Lays out a small ELF file of 4096 bytes: the header at 0, two section headers at 512 and
    // 576, and the string table at 1024. The symbol table's link of 1 is the index of the string
    // table's header. Everything but the three arguments is well formed, so a refusal points to
    // the argument that is out of range.
    auto write = [](const std::string& path, uint64_t shoff, uint64_t symOffset, uint64_t symSize) {
        std::string bytes(4096, '\0');
        Elf64_Ehdr eh{};
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = ELFCLASS64;
        eh.e_machine = EM_X86_64;
        eh.e_type = ET_DYN;
        eh.e_shoff = shoff;
        eh.e_shentsize = sizeof(Elf64_Shdr);
        eh.e_shnum = 2;
        std::memcpy(bytes.data(), &eh, sizeof eh);
        Elf64_Shdr sym{}, str{};
        sym.sh_type = SHT_DYNSYM;
        sym.sh_link = 1;
        sym.sh_offset = symOffset;
        sym.sh_size = symSize;
        str.sh_type = SHT_STRTAB;
        str.sh_offset = 1024;
        str.sh_size = 16;
        std::memcpy(bytes.data() + 512, &sym, sizeof sym);
        std::memcpy(bytes.data() + 512 + sizeof sym, &str, sizeof str);
        std::ofstream(path, std::ios::binary) << bytes;
    };
    const std::string path = testing::TempDir() + "/Wrapping.so";
    // Each case wraps past 64 bits to a small sum that looks as if it were inside the file. The
    // table offset 2^64-17 plus two 64-byte headers gives 111, the symbol offset 2^64-9 plus 48
    // gives 39, and 2048 plus the size 2^64-1001 gives 1047. A bounds check that simply adds would
    // accept all three.
    struct Case {
        uint64_t shoff, symOffset, symSize;
        const char* expected;
    } cases[] = {
        {~uint64_t(0) - 16, 2048, 48, "has no readable section table"},
        {512, ~uint64_t(0) - 8, 48, "has a damaged symbol table"},
        {512, 2048, ~uint64_t(0) - 1000, "has a damaged symbol table"},
    };
    for (const auto& c : cases) {
        write(path, c.shoff, c.symOffset, c.symSize);
        std::string error;
        EXPECT_FALSE(isLoadableModuleFile(path, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

#if KV_HAVE_GLIB
// What a GTK host offers plug-in editors: timers and descriptor handlers on GLib's loop,
// served while registered and never after.
TEST(GlibRunLoop, ServesTimersAndReadableDescriptorsUntilUnregistered) {
    // Lives on the stack, so the reference counting does nothing and release must not delete it.
    struct Counter final : Steinberg::Linux::ITimerHandler, Steinberg::Linux::IEventHandler {
        int timers = 0, events = 0;
        tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        void PLUGIN_API onTimer() override { ++timers; }
        void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override {
            char byte;
            // Taking the byte out is part of the test: while it stays in the pipe the descriptor
            // remains readable and the handler would be called again.
            if (read(fd, &byte, 1) == 1) ++events;
        }
    } counter;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto loop = owned(new GlibRunLoop);
    ASSERT_EQ(loop->registerTimer(&counter, 1), kResultOk);
    ASSERT_EQ(loop->registerEventHandler(&counter, fds[0]), kResultOk);
    EXPECT_EQ(loop->registerTimer(&counter, 0), kInvalidArgument);
    EXPECT_EQ(loop->registerEventHandler(&counter, -1), kInvalidArgument);
    // Runs the default context until the condition holds, for at most 1000 rounds. Each round may
    // block until a source is ready; the 1 ms timer keeps waking it, so waiting for the descriptor
    // does not hang even if its event fails to arrive.
    auto iterateUntil = [](auto cond) {
        for (int i = 0; i < 1000 && !cond(); ++i) g_main_context_iteration(nullptr, TRUE);
        return cond();
    };
    EXPECT_TRUE(iterateUntil([&] { return counter.timers >= 2; }));
    EXPECT_EQ(counter.events, 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(iterateUntil([&] { return counter.events == 1; }));

    EXPECT_EQ(loop->unregisterTimer(&counter), kResultOk);
    EXPECT_EQ(loop->unregisterEventHandler(&counter), kResultOk);
    // Removing it a second time is not an error but answers kResultFalse, as nothing was
    // registered any more.
    EXPECT_EQ(loop->unregisterTimer(&counter), kResultFalse);
    const int timersSeen = counter.timers;
    // The byte makes the descriptor readable again, so a handler still attached would be called in
    // the rounds below.
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    // Does not block: it runs rounds until one dispatches nothing, which also ends when no source
    // is left.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(counter.timers, timersSeen);
    EXPECT_EQ(counter.events, 1);
    close(fds[0]);
    close(fds[1]);
}
#endif

// The host application's own run loop has no thread behind it here: handlers are called from
// runEventHandlers, on the caller's thread. The first call, with the pipe empty, must return
// without waiting.
TEST(HostApplication, RunsHandlersOfReadableDescriptorsOnly) {
    struct Counter final : Steinberg::Linux::IEventHandler {
        int events = 0;
        tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override {
            char byte;
            if (read(fd, &byte, 1) == 1) ++events;
        }
    } counter;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto app = owned(new HostApplication("Test"));
    // Obtained by query from the host context, the way a plug-in gets it; the last check repeats
    // the query after the offer is withdrawn.
    auto loop = queryPtr<Steinberg::Linux::IRunLoop>(static_cast<IHostApplication*>(app.get()));
    ASSERT_TRUE(loop);
    ASSERT_EQ(loop->registerEventHandler(&counter, fds[0]), kResultOk);
    app->runEventHandlers();
    EXPECT_EQ(counter.events, 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    app->runEventHandlers();
    EXPECT_EQ(counter.events, 1);
    EXPECT_EQ(loop->unregisterEventHandler(&counter), kResultOk);
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    app->runEventHandlers();
    EXPECT_EQ(counter.events, 1);
    close(fds[0]);
    close(fds[1]);
    // A context that keeps its run loop to the frame answers no IRunLoop.
    app->setOffersRunLoop(false);
    EXPECT_FALSE(queryPtr<Steinberg::Linux::IRunLoop>(static_cast<IHostApplication*>(app.get())));
}

// Plug-ins ask the host for messages and attribute lists by the interface's own ID as class.
TEST(HostApplication, MakesMessagesAndAttributeListsByTheirInterfaceIds) {
    auto app = owned(new HostApplication("Test"));
    // An ID that stands for no class, to show that the class is checked even when the requested
    // interface is a known one.
    const Uid unknown(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    struct Case {
        const char* name;
        const char* cid;
        const char* iid;
        bool made;
    } cases[] = {
        {"message", iidOf<IMessage>(), iidOf<IMessage>(), true},
        {"attribute list", iidOf<IAttributeList>(), iidOf<IAttributeList>(), true},
        {"message asked as an attribute list", iidOf<IMessage>(), iidOf<IAttributeList>(), false},
        {"unknown class", unknown.tuid(), iidOf<IMessage>(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // createInstance takes the IDs as modifiable arrays, whereas the table holds pointers to
        // constant ones, hence the 16-byte copies.
        TUID cid, iid;
        std::memcpy(cid, c.cid, 16);
        std::memcpy(iid, c.iid, 16);
        void* obj = nullptr;
        EXPECT_EQ(app->createInstance(cid, iid, &obj) == kResultOk, c.made);
        // A refusal must also leave the pointer null, since callers may look at it instead of the
        // result.
        EXPECT_EQ(obj != nullptr, c.made);
        if (!obj) continue;
        // Takes over the reference that createInstance handed out, so the object is released at
        // the end of each round.
        auto made = owned(static_cast<FUnknown*>(obj));
        IAttributeList* list = nullptr;
        IPtr<IMessage> message;
        if (sameId(c.iid, iidOf<IMessage>())) {
            message = queryPtr<IMessage>(made.get());
            ASSERT_TRUE(message);
            message->setMessageID("gain");
            EXPECT_STREQ(message->getMessageID(), "gain");
            // The list belongs to the message and is not released here; the message is declared
            // outside the branch so that it lasts as long as the list is used.
            list = message->getAttributes();
        } else {
            list = static_cast<IAttributeList*>(obj);
        }
        ASSERT_NE(list, nullptr);
        int64 value = 0;
        EXPECT_EQ(list->setInt("value", 42), kResultOk);
        EXPECT_EQ(list->getInt("value", value), kResultOk);
        EXPECT_EQ(value, 42);
    }
}
