/*
 * Drives real plugin instances through JUCE's host-facing calls and checks what they save,
 * restore, announce and report. Most state tests make a round trip: an instance writes its record
 * into a memory block, or a hand-built value tree is serialised and restored, and the result is
 * read back as a tree, through getters or by the project scanner. Instances meet in one
 * process-wide registry that holds the current project and the project notes, so what one instance
 * restores can show in another. Tests therefore use separate project ids or take a baseline count
 * before the step they measure.
 */
#include "test_support.h"

#include "notes/DawNoteImport.h"

#include <limits>
#include <memory>

namespace {

using Processor = WithMessageLoop;

// Saves into a block that already holds 38 bytes, the length of the text without its terminator. A
// save that appended to the block instead of replacing its contents would leave those bytes in
// front, and the tests that parse the result would fail.
juce::MemoryBlock stateOf(ParvaneProcessor& p) {
    juce::MemoryBlock block;
    block.append("stale bytes the host left in the block", 38);
    p.getStateInformation(block);
    return block;
}

juce::ValueTree treeOf(const juce::MemoryBlock& block) {
    return juce::ValueTree::readFromData(block.getData(), block.getSize());
}

// Takes the same path a host does: the tree becomes bytes first, so property kinds and missing
// properties reach the processor exactly as a stored record would deliver them.
void restore(ParvaneProcessor& p, const juce::ValueTree& tree) {
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    p.setStateInformation(out.getData(), int(out.getDataSize()));
}

// The first four properties are written even when note and name are empty, while the host's name
// and colour appear only when they carry something. A colour is six upper-case hex digits without
// alpha: 0x80ff0000 gives FF0000, and 0xff00000a gives 00000A with its leading zeros kept. Fully
// transparent 0x00000000 counts as no colour, so trackColour is left out.
TEST_F(Processor, TheRecordCarriesItsPropertiesInOrderWithTheirKinds) {
    struct RecordCase {
        const char* name;
        const char* note;
        const char* user;
        const char* host;
        juce::uint32 colour;
        std::vector<const char*> names;
        const char* colourText;
    };
    const RecordCase cases[] = {
        {"nothing from the host", "", "", "", 0x00000000, {"version", "note", "trackName", "projectId"}, nullptr},
        {"transparent black from the host", "n", "Bass", "Audio 1", 0x00000000,
         {"version", "note", "trackName", "projectId", "hostTrackName"}, nullptr},
        {"opaque red", "n", "", "Audio 2", 0xffff0000,
         {"version", "note", "trackName", "projectId", "hostTrackName", "trackColour"}, "FF0000"},
        {"half-transparent red is written like opaque", "n", "", "", 0x80ff0000,
         {"version", "note", "trackName", "projectId", "trackColour"}, "FF0000"},
        {"a low blue", "", "", "", 0xff00000a, {"version", "note", "trackName", "projectId", "trackColour"}, "00000A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParvaneProcessor p;
        p.setNote(juce::String::fromUTF8(c.note));
        p.setTrackName(c.user);
        juce::AudioProcessor::TrackProperties props;
        // The host report is made in every case, even the first, where it carries an empty name
        // and a transparent colour. The record must treat those two values as nothing reported.
        props.name = c.host;
        props.colour = juce::Colour(c.colour);
        p.updateTrackProperties(props);
        const auto block = stateOf(p);
        const auto tree = treeOf(block);
        ASSERT_TRUE(tree.hasType("PARVANE"));
        EXPECT_EQ(tree.getNumChildren(), 0);
        // Asserted rather than expected, because the loop below indexes c.names by the tree's own
        // property count.
        ASSERT_EQ(tree.getNumProperties(), int(c.names.size()));
        for (int i = 0; i < tree.getNumProperties(); ++i)
            EXPECT_EQ(tree.getPropertyName(i).toString(), juce::String(c.names[size_t(i)]));
        // The binary tree format keeps each value's kind, so a version written as text would
        // convert to 1 just as well; only the kind check tells them apart.
        EXPECT_TRUE(tree.getProperty("version").isInt());
        EXPECT_EQ(int(tree.getProperty("version")), 1);
        for (auto* text : {"note", "trackName", "projectId"})
            EXPECT_TRUE(tree.getProperty(text).isString()) << text;
        EXPECT_EQ(tree.getProperty("projectId").toString(), p.getProjectId());
        if (c.colourText != nullptr) {
            EXPECT_EQ(tree.getProperty("trackColour").toString(), juce::String(c.colourText));
        }
        // The block holds exactly the record, not the host's old bytes in front or behind.
        juce::MemoryOutputStream exact;
        // Reading a tree stops at its end and ignores what follows, so the parsed tree alone
        // cannot reveal leftovers behind the record. Serialising it again gives the length the
        // block should have.
        tree.writeToStream(exact);
        EXPECT_EQ(block.getSize(), exact.getDataSize());
    }
}

// A record of either known type replaces note and name as a whole: a missing property empties its
// field instead of keeping the old text. The project id is the exception, since missing or empty
// leaves the instance in its own project. Another tree type or unreadable bytes change nothing and
// announce nothing.
TEST_F(Processor, RestoringARecordSetsNoteNameAndProjectAndIgnoresForeignBytes) {
    enum class Kind { parvane, dorodir, other, garbage };
    struct RestoreCase {
        const char* name;
        Kind kind;
        const char* note;       // nullptr: property missing
        const char* trackName;  // nullptr: property missing
        const char* projectId;  // nullptr: property missing
        const char* wantNote;
        const char* wantName;
        bool movesProject;
        bool announced;
    };
    const RestoreCase cases[] = {
        {"current record", Kind::parvane, "Hi-Hat leiser", "Drums", "X", "Hi-Hat leiser", "Drums", true, true},
        {"legacy record", Kind::dorodir, "Hi-Hat leiser", "Drums", "X", "Hi-Hat leiser", "Drums", true, true},
        {"missing note and name empty them", Kind::parvane, nullptr, nullptr, "X", "", "", true, true},
        {"missing project id keeps the instance's", Kind::parvane, "neu", "", nullptr, "neu", "", false, true},
        {"empty project id keeps the instance's", Kind::parvane, "neu", "", "", "neu", "", false, true},
        {"another type", Kind::other, "fremd", "fremd", "Y", "alt", "Alt", false, false},
        {"bytes that are no value tree", Kind::garbage, nullptr, nullptr, nullptr, "alt", "Alt", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParvaneProcessor p;
        p.setNote("alt");
        p.setTrackName("Alt");
        const auto before = p.getProjectId();
        // Moves the current project away from the instance's own. Without this, the check with a
        // later instance could pass even if the restore never made its project current.
        NoteRegistry::get().setCurrentProjectId("elsewhere");
        ChangeCounter changes;
        // Read after the setup edits and the project switch, so the difference checked below
        // belongs to the restore alone.
        const int start = changes.delivered();

        juce::ValueTree tree(c.kind == Kind::dorodir ? "DORODIR" : c.kind == Kind::other ? "NOTIZEN" : "PARVANE");
        if (c.note) tree.setProperty("note", juce::String::fromUTF8(c.note), nullptr);
        if (c.trackName) tree.setProperty("trackName", c.trackName, nullptr);
        if (c.projectId) tree.setProperty("projectId", c.projectId, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream(out);
        if (c.kind == Kind::garbage) {
            const char junk[] = "\x7f\xff\xff\xff\x05PARVANE and then nothing sensible";
            p.setStateInformation(junk, int(sizeof junk));
        } else {
            p.setStateInformation(out.getData(), int(out.getDataSize()));
        }
        EXPECT_EQ(p.getTrackName(), juce::String(c.wantName));
        const auto entries = NoteRegistry::get().snapshot();
        // The last entry of the snapshot is taken as p's, which is why the snapshot comes before
        // the later instance is created.
        EXPECT_EQ(entries.back().note, juce::String::fromUTF8(c.wantNote));
        EXPECT_EQ(p.getProjectId(), c.movesProject ? juce::String(c.projectId) : before);
        // One restore counts as a single change, although note, name and project can all move in
        // it.
        EXPECT_EQ(changes.delivered(), start + (c.announced ? 1 : 0));
        if (c.announced) {
            // The restored project becomes current: an instance made now joins it.
            ParvaneProcessor later;
            EXPECT_EQ(later.getProjectId(), p.getProjectId());
        }
    }
}

TEST_F(Processor, TheNewerProjectNoteWinsWhicheverInstanceIsRestoredFirst) {
    for (bool newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst ? "200 first" : "100 first");
        // Each round has its own project id because the registry outlives the instances; with a
        // shared id, the second round would start with the winner of the first already stored.
        const juce::String id = newerFirst ? "proj-b" : "proj-a";
        ParvaneProcessor a, b;
        juce::ValueTree older("PARVANE"), newer("PARVANE");
        for (auto* t : {&older, &newer})
            t->setProperty("projectId", id, nullptr);
        older.setProperty("projectNote", "alt", nullptr);
        older.setProperty("projectNoteTime", "100", nullptr);
        newer.setProperty("projectNote", "neu", nullptr);
        // The leading space and plus sign are deliberate: the text must still read as 200, and the
        // records saved below must carry it as plain 200.
        newer.setProperty("projectNoteTime", " +200", nullptr);
        restore(a, newerFirst ? newer : older);
        restore(b, newerFirst ? older : newer);
        EXPECT_EQ(NoteRegistry::get().getProjectNote(id), "neu");
        EXPECT_EQ(NoteRegistry::get().projectNoteTime(id), 200);
        // Both records written now carry the winning note and its time as digits.
        for (auto* p : {&a, &b}) {
            // Project note and time come from the shared project at save time, not from what the
            // instance was given: the one restored with "alt" and 100 also writes "neu" and 200.
            const auto tree = treeOf(stateOf(*p));
            EXPECT_EQ(tree.getProperty("projectNote").toString(), "neu");
            EXPECT_TRUE(tree.getProperty("projectNoteTime").isString());
            EXPECT_EQ(tree.getProperty("projectNoteTime").toString(), "200");
        }
    }
}

// A project note is taken only with a time above zero. Empty, blank and non-numeric texts fall in
// the same class as 0 and -5, and the note beside them is dropped.
TEST_F(Processor, UnusableProjectNoteTimesLeaveTheProjectNoteAlone) {
    for (auto* time : {"", "0", "-5", "abc", "  "}) {
        SCOPED_TRACE(time);
        ParvaneProcessor p;
        juce::ValueTree t("PARVANE");
        t.setProperty("projectNote", "soll nicht kommen", nullptr);
        // The tree names no project, so the instance keeps its own id, and that is the id to query
        // afterwards.
        t.setProperty("projectNoteTime", time, nullptr);
        restore(p, t);
        EXPECT_EQ(NoteRegistry::get().getProjectNote(p.getProjectId()), "");
        // A project without a note leaves the property out of the record instead of writing an
        // empty text.
        EXPECT_FALSE(treeOf(stateOf(p)).hasProperty("projectNote"));
    }
}

TEST_F(Processor, RecordsItWroteAreFoundByTheProjectScannerRawAndInBase64) {
    ParvaneProcessor p;
    p.setNote(juce::String::fromUTF8("Refrain: Bass eine Oktave tiefer\nÜbergang prüfen"));
    p.setTrackName("Bass");
    juce::AudioProcessor::TrackProperties props;
    props.name = "Audio 7";
    props.colour = juce::Colours::red;
    p.updateTrackProperties(props);
    // The time is in the range of milliseconds since 1970 and far exceeds 32 bits, so a narrowing
    // anywhere between save and scan would show in the comparison below.
    NoteRegistry::get().restoreProjectNote(p.getProjectId(), "Mix bis Freitag", 1700000000000);
    p.getAlbumSync().setLink(p.getProjectId(), "/Musik/Alben/Album.xlsx", juce::String::fromUTF8("Straße"));
    const auto block = stateOf(p);
    // The link is cleared only after the block was taken: the record keeps path and song, while
    // the shared link does not outlast the test.
    p.getAlbumSync().setLink(p.getProjectId(), "", "");
    // Built with an explicit length because the binary record contains zero bytes, at which a
    // plain C string would end.
    const std::string raw(static_cast<const char*>(block.getData()), block.getSize());
    const std::string asBase64 = juce::Base64::toBase64(block.getData(), block.getSize()).toStdString();
    struct ProjectCase {
        const char* name;
        std::string bytes;
    };
    const ProjectCase cases[] = {
        {"raw between other bytes", "HEADER\x01\x02" + raw + "TRAILER"},
        {"base64 inside a text project", "<STATE\n  " + asBase64 + "\n>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument decides whether records of the current type are reported. With true
        // this one is found exactly once and not marked legacy; with false the same bytes yield
        // nothing.
        const auto found = dawnotes::findLegacyStates(c.bytes.data(), c.bytes.size(), true);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].trackName, "Bass");
        EXPECT_EQ(found[0].note, juce::String::fromUTF8("Refrain: Bass eine Oktave tiefer\nÜbergang prüfen"));
        EXPECT_EQ(found[0].projectNote, "Mix bis Freitag");
        EXPECT_EQ(found[0].projectNoteTime, 1700000000000);
        EXPECT_EQ(found[0].projectId, p.getProjectId());
        // The record stores only FF0000, so the scanner has to add full opacity to arrive at
        // 0xffff0000.
        EXPECT_EQ(found[0].colour.getARGB(), 0xffff0000u);
        EXPECT_EQ(found[0].albumPath, "/Musik/Alben/Album.xlsx");
        EXPECT_EQ(found[0].albumSong, juce::String::fromUTF8("Straße"));
        EXPECT_FALSE(found[0].legacy);
        EXPECT_TRUE(dawnotes::findLegacyStates(c.bytes.data(), c.bytes.size(), false).empty());
    }
}

// The whole note is trimmed before its first line is taken. Spaces at the end of the first line
// therefore survive when another line follows, as in "hinten bleibt  ", but vanish when the note
// ends there, as in "einzeilig   ". A note with nothing but white space gives "(leer)".
TEST_F(Processor, ProgramNameIsTheNotesFirstLineCutTo40Characters) {
    const juce::String fifty = juce::String::repeatedString("abcdefghij", 5);
    struct NameCase {
        juce::String note;
        juce::String name;
    };
    const NameCase cases[] = {
        {"", "(leer)"},
        {" \n\t ", "(leer)"},
        {"Erste Zeile\nZweite", "Erste Zeile"},
        {fifty, fifty.substring(0, 40)},
        {"   vorne weg\nmehr", "vorne weg"},
        {"hinten bleibt  \nmehr", "hinten bleibt  "},
        {"einzeilig   ", "einzeilig"},
    };
    ParvaneProcessor p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        p.setNote(c.note);
        EXPECT_EQ(p.getProgramName(0), c.name);
        // There is only one program, yet the index is not checked: 7 gives the same name as 0.
        EXPECT_EQ(p.getProgramName(7), c.name);
    }
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

// Equality alone is not enough: two disabled buses match each other and are still refused, because
// the output must have channels.
TEST_F(Processor, OnlyEqualMainInputAndOutputLayoutsWithSomeOutputAreSupported) {
    using S = juce::AudioChannelSet;
    struct LayoutCase {
        const char* name;
        S in, out;
        bool supported;
    };
    const LayoutCase cases[] = {
        {"mono to mono", S::mono(), S::mono(), true},
        {"stereo to stereo", S::stereo(), S::stereo(), true},
        {"5.1 to 5.1", S::create5point1(), S::create5point1(), true},
        {"mono to stereo", S::mono(), S::stereo(), false},
        {"stereo to mono", S::stereo(), S::mono(), false},
        {"disabled output", S::stereo(), S::disabled(), false},
        {"both disabled", S::disabled(), S::disabled(), false},
    };
    ParvaneProcessor p;
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.supported);
    }
}

TEST_F(Processor, UnchangedTextsTellNobodyWhileHostTrackReportsAlwaysAnnounce) {
    ParvaneProcessor p;
    DisplayCounter display(p);
    ChangeCounter changes;
    int expected = changes.delivered();
    struct Step {
        const char* name;
        std::function<void()> act;
        // Running total, not a per-step count: a step that repeats the previous number expects no
        // display update of its own.
        int displayUpdates;  // total so far
        bool announced;
    };
    juce::AudioProcessor::TrackProperties props;
    props.name = "Audio 1";
    const Step steps[] = {
        {"new track name", [&] { p.setTrackName("Bass"); }, 1, true},
        {"same track name", [&] { p.setTrackName("Bass"); }, 1, false},
        {"new note", [&] { p.setNote("x"); }, 2, true},
        {"same note", [&] { p.setNote("x"); }, 2, false},
        {"host track report", [&] { p.updateTrackProperties(props); }, 2, true},
        {"same host track report", [&] { p.updateTrackProperties(props); }, 2, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Own texts are compared before anything is sent, so setting "Bass" twice notifies once.
        // Host reports are not compared: each one announces a change, even an identical one, and
        // none of them updates the host's display.
        s.act();
        EXPECT_EQ(display.stateChanges, s.displayUpdates);
        expected += s.announced ? 1 : 0;
        EXPECT_EQ(changes.delivered(), expected);
    }
    EXPECT_EQ(p.getHostTrackName(), "Audio 1");
}

// JUCE passes this list to hosts as the classes the plugin is compatible with. The id is spelled
// out here, so any change to it breaks this test.
TEST_F(Processor, NamesTheClassIdOfItsWrapperAsCompatibleClass) {
    ParvaneProcessor p;
    EXPECT_EQ(p.getName(), "KV Parvane");
    const auto classes = p.getVST3ClientExtensions()->getCompatibleClasses();
    ASSERT_EQ(classes.size(), 1);
    EXPECT_EQ(classes[0], "ABCDEF019182FAEB4272486F5072766E");
}

}  // namespace

namespace {

// A crafted record may hold numbers where texts belong; a NaN must not reach JUCE's
// double-to-text conversion (an int cast of NaN), and reads as no text.
TEST_F(Processor, NumbersWhereTextsBelongAreReadSafely) {
    // The value goes into the tree with its own kind, so the serialised record really holds a
    // double or an int. Finite numbers become their usual text, with 12.0 keeping its decimal and
    // 7 staying "7".
    struct Case {
        const char* name;
        juce::var value;
        const char* trackName;
    };
    const Case cases[] = {
        {"NaN", juce::var(std::numeric_limits<double>::quiet_NaN()), ""},
        {"a whole double", juce::var(12.0), "12.0"},
        {"an int", juce::var(7), "7"},
        {"a text", juce::var("Bass"), "Bass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParvaneProcessor p;
        juce::ValueTree tree("PARVANE");
        tree.setProperty("version", 1, nullptr);
        tree.setProperty("trackName", c.value, nullptr);
        restore(p, tree);
        EXPECT_EQ(p.getTrackName(), juce::String(c.trackName));
    }
}

}  // namespace
