// The Audio Unit layer as a host sees it: the test components of build/testplugins/au found
// through KV_AU_COMPONENT_PATH, rendered with a pull callback, their formats, latency
// listeners, class information and parameter listeners.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "au/AUEffectBase.h"
#include "au/AudioUnit.h"

namespace {

// Drives the layer through its public calls, mostly on the gain and delay test components. A small
// host struct finds a component by its subtype, creates an instance, sets format, block size and
// input callback, and renders into plain vectors; initialising is left to the tests, so one can
// render without it. Tests that change the component path put it back before they end, because the
// registry is shared by the whole process. The remaining cases check refused renders and formats,
// latency notices, saved state, parameter listeners and unreadable bundles.
constexpr OSType kKvTs = FourCharCode("KvTs");

// Codes left at 0 match everything, so Want(type) asks for all components of a type.
AudioComponentDescription Want(OSType type, OSType sub = 0, OSType manu = 0) {
    AudioComponentDescription d;
    d.componentType = type;
    d.componentSubType = sub;
    d.componentManufacturer = manu;
    return d;
}

// Walks the whole registry by feeding each handle back in, so the names come in registry order and
// the tests can compare them as lists.
std::vector<std::string> NamesFound(const AudioComponentDescription& want) {
    std::vector<std::string> names;
    for (AudioComponent c = AudioComponentFindNext(nullptr, &want); c; c = AudioComponentFindNext(c, &want)) {
        char name[256];
        if (AudioComponentCopyName(c, name, sizeof name) == noErr) names.push_back(name);
    }
    return names;
}

// An instance of a test component, initialised for `channels` at 48 kHz, pulling `input`.
struct Host {
    // Stays null when the component is not found or not created, so tests assert it before doing
    // anything else.
    AudioUnit unit = nullptr;
    std::vector<float> input;
    // Copies the start of input into every buffer, so both channels of a stereo unit get the same
    // signal. Input must hold at least as many samples as are asked for; the tests fill it with
    // 256, the default maximum block.
    static OSStatus Pull(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* list) {
        auto* h = static_cast<Host*>(self);
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            std::copy_n(h->input.data(), frames, static_cast<float*>(list->mBuffers[b].mData));
        return noErr;
    }
    explicit Host(OSType sub, UInt32 channels = 2, UInt32 maxFrames = 256) {
        const AudioComponentDescription want = Want(kAudioUnitType_Effect, sub, kKvTs);
        AudioComponent c = AudioComponentFindNext(nullptr, &want);
        if (!c || AudioComponentInstanceNew(c, &unit) != noErr) return;
        // Set on the output scope only, as the units keep one format for both sides; the stream
        // format test checks that.
        const AudioStreamBasicDescription f = au::FloatFormat(48000, channels);
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
        AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                             sizeof maxFrames);
        // The unit keeps a pointer to this object, so a Host must stay where it was built for as
        // long as the unit may render.
        AURenderCallbackStruct cb{Pull, this};
        AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
    }
    ~Host() {
        if (unit) AudioComponentInstanceDispose(unit);
    }
    // Renders `frames` of `input` into out (one vector per channel).
    OSStatus Render(std::vector<std::vector<float>>& out, UInt32 frames) {
        // A buffer list varies in length with its number of buffers, so it is laid out in raw
        // bytes sized for out.size() entries.
        std::vector<unsigned char> storage(AudioBufferListSize(UInt32(out.size())));
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = UInt32(out.size());
        for (size_t c = 0; c < out.size(); ++c) {
            out[c].resize(frames);
            // One channel per buffer and four bytes per float: 100 frames make 400 bytes. The
            // vector is resized first because resizing may move its data.
            list->mBuffers[c] = {1, frames * 4, out[c].data()};
        }
        AudioTimeStamp t;
        t.mFlags = kAudioTimeStampSampleTimeValid;
        // The unit must exist, but it need not be initialised: a test renders without that to see
        // the refusal.
        return AudioUnitRender(unit, nullptr, &t, 0, frames, list);
    }
};

}  // namespace

TEST(AudioUnitLayer, ComponentsOfTheFoldersAreFoundByTheirCodes) {
    // Fatal on purpose: the variable is turned into a std::string further down, which must not be
    // given null.
    ASSERT_NE(std::getenv("KV_AU_COMPONENT_PATH"), nullptr);
    struct Case {
        const char* what;
        AudioComponentDescription want;
        std::vector<std::string> names;
    };
    // Each case narrows one code and leaves the others at 0. The expected names are in registry
    // order, so Gain must come before Delay.
    const Case cases[] = {
        {"every effect", Want(kAudioUnitType_Effect), {"KV Test: Gain AU", "KV Test: Delay AU"}},
        {"one subtype", Want(kAudioUnitType_Effect, FourCharCode("dlay")), {"KV Test: Delay AU"}},
        {"one maker", Want(kAudioUnitType_Effect, 0, kKvTs), {"KV Test: Gain AU", "KV Test: Delay AU"}},
        {"another maker", Want(kAudioUnitType_Effect, 0, FourCharCode("appl")), {}},
        {"music effects", Want(kAudioUnitType_MusicEffect), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesFound(c.want), c.names) << c.what;

    // A name that does not fit the caller's buffer is refused, not cut.
    const AudioComponentDescription gain = Want(kAudioUnitType_Effect, FourCharCode("gain"));
    // The name needs 17 bytes with its final zero, so 8 are too few.
    char small[8];
    EXPECT_EQ(AudioComponentCopyName(AudioComponentFindNext(nullptr, &gain), small, sizeof small), kAudio_ParamError);

    // Without the variable there are no component folders, so none of their components.
    const std::string saved = std::getenv("KV_AU_COMPONENT_PATH");
    ::unsetenv("KV_AU_COMPONENT_PATH");
    EXPECT_TRUE(AudioComponentFolders().empty());
    // The lookup notices the changed path and rescans, which hides the components found earlier
    // although they stay in the registry.
    EXPECT_TRUE(NamesFound(Want(kAudioUnitType_Effect, 0, kKvTs)).empty());
    ::setenv("KV_AU_COMPONENT_PATH", (":" + saved + "::").c_str(), 1);
    // The empty pieces around the extra colons must not turn into folders.
    EXPECT_EQ(AudioComponentFolders(), std::vector<std::string>{saved});
    // Two and not four: the rescan shows the known components again and does not register them a
    // second time.
    EXPECT_EQ(NamesFound(Want(kAudioUnitType_Effect, 0, kKvTs)).size(), 2u);
    ::setenv("KV_AU_COMPONENT_PATH", saved.c_str(), 1);
}

TEST(AudioUnitLayer, AUnitPullsItsInputAndRendersIntoTheCallersBuffers) {
    Host h(FourCharCode("gain"));
    ASSERT_TRUE(h.unit);
    ASSERT_EQ(AudioUnitInitialize(h.unit), noErr);
    // Parameter 0 is the gain: -20 dB is a factor of 0.1, so an input of 0.5 must come out as
    // 0.05.
    ASSERT_EQ(AudioUnitSetParameter(h.unit, 0, kAudioUnitScope_Global, 0, -20, 0), noErr);
    h.input.assign(256, 0.5f);
    std::vector<std::vector<float>> out(2);
    ASSERT_EQ(h.Render(out, 100), noErr);
    // Looks at the last of the 100 frames in both channels, so a block that was only partly
    // rendered would show.
    for (const auto& ch : out) EXPECT_NEAR(ch[99], 0.05f, 1e-6);
}

// Each refused case breaks a single condition of the last, accepted one, so its code can come from
// that condition only. The limit of 256 frames is the Host default, which 257 just exceeds.
TEST(AudioUnitLayer, RendersAUnitCannotDoAreRefusedWithTheirCodes) {
    struct Case {
        const char* what;
        bool initialise, connect;
        UInt32 frames, buffers;
        OSStatus expected;
    };
    const Case cases[] = {
        {"not initialised", false, true, 64, 2, kAudioUnitErr_Uninitialized},
        {"more frames than the maximum", true, true, 257, 2, kAudioUnitErr_TooManyFramesToProcess},
        {"no input callback", true, false, 64, 2, kAudioUnitErr_NoConnection},
        {"a buffer per channel missing", true, true, 64, 1, kAudio_ParamError},
        {"all well", true, true, 256, 2, noErr},
    };
    for (const Case& c : cases) {
        // A fresh instance per case, so no case inherits the initialised state or the callback of
        // the one before.
        Host h(FourCharCode("gain"));
        ASSERT_TRUE(h.unit);
        h.input.assign(256, 1.f);
        if (!c.connect) {
            // Takes the place of the callback that the Host constructor installed, leaving the
            // unit without input.
            AURenderCallbackStruct none;
            AudioUnitSetProperty(h.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &none,
                                 sizeof none);
        }
        if (c.initialise) {
            ASSERT_EQ(AudioUnitInitialize(h.unit), noErr) << c.what;
        }
        // The size of this vector decides how many buffers Render offers the unit.
        std::vector<std::vector<float>> out(c.buffers);
        EXPECT_EQ(h.Render(out, c.frames), c.expected) << c.what;
    }
}

TEST(AudioUnitLayer, StreamFormatsOtherThanFloatNonInterleavedAreRefused) {
    Host h(FourCharCode("gain"));
    ASSERT_TRUE(h.unit);
    struct Case {
        const char* what;
        AudioStreamBasicDescription f;
        OSStatus expected;
    };
    // Starts from a stereo format at 44100 Hz and changes one field, so a refusal can be put down
    // to that field.
    auto with = [](auto change) {
        AudioStreamBasicDescription f = au::FloatFormat(44100, 2);
        change(f);
        return f;
    };
    const Case cases[] = {
        {"mono float", au::FloatFormat(96000, 1), noErr},
        {"three channels", au::FloatFormat(48000, 3), kAudioUnitErr_FormatNotSupported},
        {"interleaved", with([](auto& f) { f.mFormatFlags &= ~UInt32(kAudioFormatFlagIsNonInterleaved); }),
         kAudioUnitErr_FormatNotSupported},
        {"16-bit", with([](auto& f) { f.mBitsPerChannel = 16; }), kAudioUnitErr_FormatNotSupported},
        {"no rate", with([](auto& f) { f.mSampleRate = 0; }), kAudioUnitErr_FormatNotSupported},
    };
    // The accepted mono format comes first and the refusals follow, so the check below also shows
    // that a refused format leaves the current one in place.
    for (const Case& c : cases)
        EXPECT_EQ(AudioUnitSetProperty(h.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &c.f,
                                       sizeof c.f),
                  c.expected)
            << c.what;
    AudioStreamBasicDescription now;
    UInt32 size = sizeof now;
    // Set on the input scope, read back from the output scope.
    ASSERT_EQ(AudioUnitGetProperty(h.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &now, &size), noErr);
    EXPECT_EQ(now.mChannelsPerFrame, 1u);  // one format for both sides
    EXPECT_EQ(now.mSampleRate, 96000);
}

TEST(AudioUnitLayer, TheDelaysLatencyFollowsItsParameterAndIsToldToListeners) {
    // Mono, so the rendered output is a single vector in which the peak can be searched.
    Host h(FourCharCode("dlay"), 1);
    ASSERT_TRUE(h.unit);
    ASSERT_EQ(AudioUnitInitialize(h.unit), noErr);
    int told = 0;
    // Captures nothing, so it converts to the plain function pointer the listener call takes; the
    // counter travels as user data.
    auto listener = [](void* data, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        if (id == kAudioUnitProperty_Latency) ++*static_cast<int*>(data);
    };
    AudioUnitAddPropertyListener(h.unit, kAudioUnitProperty_Latency, listener, &told);
    AudioUnitSetParameter(h.unit, 0, kAudioUnitScope_Global, 0, 96, 0);
    // One change of the delay must give one notice, not none and not two.
    EXPECT_EQ(told, 1);
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    AudioUnitGetProperty(h.unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size);
    EXPECT_DOUBLE_EQ(seconds, 96 / 48000.0);
    h.input.assign(256, 0.f);
    // A single impulse at sample 10 delayed by 96 samples must peak at 106, which lies within the
    // 200 frames rendered. The gain is still 0 dB.
    h.input[10] = 1.f;
    std::vector<std::vector<float>> out(1);
    ASSERT_EQ(h.Render(out, 200), noErr);
    EXPECT_EQ(std::max_element(out[0].begin(), out[0].end()) - out[0].begin(), 106);
    // Id, function and data must be the same as when the listener was added, or nothing would be
    // removed.
    AudioUnitRemovePropertyListenerWithUserData(h.unit, kAudioUnitProperty_Latency, listener, &told);
    AudioUnitSetParameter(h.unit, 0, kAudioUnitScope_Global, 0, 10, 0);
    // The second change to the delay came after the removal, so the count stands still.
    EXPECT_EQ(told, 1);
}

TEST(AudioUnitLayer, ClassInformationRestoresParametersOfTheSameUnitOnly) {
    // Two gains and a delay: the state saved from the first gain should load into the second and
    // be refused by the delay.
    Host gain(FourCharCode("gain")), other(FourCharCode("gain")), delay(FourCharCode("dlay"));
    ASSERT_TRUE(gain.unit && other.unit && delay.unit);
    AudioUnitSetParameter(gain.unit, 0, kAudioUnitScope_Global, 0, -7.5f, 0);
    plist_t info = nullptr;
    // The property's value is a property list handle, so the size is that of the pointer and not
    // of the contents.
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(gain.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size),
              noErr);
    EXPECT_EQ(AudioUnitSetProperty(other.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info,
                                   sizeof info),
              noErr);
    EXPECT_EQ(AudioUnitSetProperty(delay.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info,
                                   sizeof info),
              kAudioUnitErr_InvalidPropertyValue);
    // The caller owns the list it was given and frees it once both units have been offered it.
    plist_free(info);
    AudioUnitParameterValue v = 0;
    AudioUnitGetParameter(other.unit, 0, kAudioUnitScope_Global, 0, &v);
    EXPECT_FLOAT_EQ(v, -7.5f);
    AudioUnitGetParameter(delay.unit, 0, kAudioUnitScope_Global, 0, &v);
    // The refused state must not have touched the delay, whose parameter 0 still has its default.
    EXPECT_FLOAT_EQ(v, 0.f);
}

TEST(AudioUnitLayer, ParameterListenersHearSetsAndNotificationsOfTheirUnit) {
    Host a(FourCharCode("dlay")), b(FourCharCode("dlay"));
    ASSERT_TRUE(a.unit && b.unit);
    // Records the id and value of every callback in order, so missing, extra and misplaced calls
    // all show in one comparison.
    std::vector<std::pair<AudioUnitParameterID, float>> heard;
    AUParameterListenerRef listener = nullptr;
    ASSERT_EQ(AUListenerCreate(
                  [](void* data, void*, const AudioUnitParameter* p, AudioUnitParameterValue v) {
                      static_cast<decltype(heard)*>(data)->push_back({p->mParameterID, v});
                  },
                  &heard, &listener),
              noErr);
    // Both parameters of a are followed and none of b, which lets the test see that units are kept
    // apart.
    for (AudioUnitParameterID id : {0u, 1u}) {
        AudioUnitParameter p{a.unit, id, kAudioUnitScope_Global, 0};
        AUListenerAddParameter(listener, nullptr, &p);
    }
    AudioUnitParameter delayOfA{a.unit, 0, kAudioUnitScope_Global, 0}, delayOfB{b.unit, 0, kAudioUnitScope_Global, 0};
    AUParameterSet(nullptr, nullptr, &delayOfA, 33, 0);
    AUParameterSet(nullptr, nullptr, &delayOfB, 44, 0);  // nobody listens to b
    AUParameterSet(listener, nullptr, &delayOfA, 55, 0);  // the sender is not told its own change
    // A plain set reaches the unit without notifying anyone, so the -2 is heard only with the
    // notification below.
    AudioUnitSetParameter(a.unit, 1, kAudioUnitScope_Global, 0, -2, 0);
    // Naming any parameter makes the listener hear both of its entries with their present values.
    // That is how 55, which it was not told when it was the sender itself, still arrives.
    AudioUnitParameter any{a.unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &any);
    // 33 came from the first set; 55 and -2 came from the any-parameter notification, in the order
    // the entries were added. The 44 of b must not appear.
    EXPECT_EQ(heard, (std::vector<std::pair<AudioUnitParameterID, float>>{{0, 33.f}, {0, 55.f}, {1, -2.f}}));
    // Comes before the units and the vector go out of scope, as the listener refers to them.
    AUListenerDispose(listener);
}

TEST(AudioUnitLayer, BundlesWhoseInfoPlistCannotBeReadAreSkippedWithTheirReason) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kv-au-plist-XXXXXX").string();
    // Replaces the X characters in place, so pattern holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // A property list declaring one unit of the subtype, padded with blanks to `size` bytes.
    const auto write = [&](const std::string& bundle, const char* subtype, std::size_t size) {
        fs::create_directories(folder / bundle / "Contents");
        const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AudioComponents</key><array><dict>"
                                 "<key>type</key><string>aufx</string><key>subtype</key><string>" +
                                 std::string(subtype) +
                                 "</string><key>manufacturer</key><string>KvBg</string><key>name</key><string>Big</string>"
                                 "<key>factoryFunction</key><string>KvBigFactory</string></dict></array>";
        const std::string tail = "</dict></plist>";
        // The blanks stand between two elements, where XML property lists allow them. The size
        // must be at least that of head and tail together. The stream is a temporary, so the file
        // is complete when the statement ends.
        std::ofstream(folder / bundle / "Contents" / "Info.plist", std::ios::binary)
            << head << std::string(size - head.size() - tail.size(), ' ') << tail;
    };
    // Repeats the value of kInfoPlistLimit, which is local to the layer's source file; the two
    // must be changed together.
    constexpr std::size_t kLimit = std::size_t(16) << 20;
    // The leading letters fix the order of the bundles, because the scan sorts them by path and
    // the problems are compared by position.
    write("A fits.component", "fits", kLimit);
    write("B too large.component", "larg", kLimit + 1);
    fs::create_directories(folder / "C pipe.component" / "Contents");
    // Nobody writes to this pipe, so a scan that opened it in blocking mode would hang the test.
    ASSERT_EQ(::mkfifo((folder / "C pipe.component" / "Contents" / "Info.plist").c_str(), 0600), 0);
    // The Contents folder exists but has no Info.plist, so opening the file fails.
    fs::create_directories(folder / "D no list.component" / "Contents");
    fs::create_directories(folder / "E junk.component" / "Contents");
    std::ofstream(folder / "E junk.component" / "Contents" / "Info.plist") << "hello";

    // The GNU form of ?: yields the left side unless it is null, so an unset variable becomes an
    // empty string.
    const std::string saved = std::getenv("KV_AU_COMPONENT_PATH") ?: "";
    ::setenv("KV_AU_COMPONENT_PATH", folder.c_str(), 1);
    struct Case {
        const char* bundle;
        const char* reason;
    };
    // Bundle A is left out, since a file of exactly the limit is no problem.
    const Case cases[] = {
        {"B too large.component", "Info.plist is larger than 16 MiB"},
        {"C pipe.component", "Info.plist is not a regular file"},
        {"D no list.component", "Info.plist cannot be opened"},
        {"E junk.component", "Info.plist is not a property list"},
    };
    const std::vector<AudioComponentBundleProblem> problems = AudioComponentBundleProblems();
    // Fatal, because the loop below uses one index for both lists and would run past the shorter
    // one.
    ASSERT_EQ(problems.size(), std::size(cases));
    for (std::size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].bundle, (folder / cases[i].bundle).string());
        EXPECT_EQ(problems[i].reason, cases[i].reason) << cases[i].bundle;
    }
    // The file at the limit is read whole; the one a byte over registers nothing.
    EXPECT_EQ(NamesFound(Want(kAudioUnitType_Effect, FourCharCode("fits"), FourCharCode("KvBg"))),
              std::vector<std::string>{"Big"});
    // A file cut at the limit and parsed anyway could have registered this component.
    EXPECT_TRUE(NamesFound(Want(kAudioUnitType_Effect, FourCharCode("larg"), FourCharCode("KvBg"))).empty());

    ::setenv("KV_AU_COMPONENT_PATH", saved.c_str(), 1);
    // With the old path back, a new scan clears the earlier problems, and the usual folders are
    // expected to have none. The temporary folder is deleted only after the path has stopped
    // naming it.
    EXPECT_TRUE(AudioComponentBundleProblems().empty());
    fs::remove_all(folder);
}
