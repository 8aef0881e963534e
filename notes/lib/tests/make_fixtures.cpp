// Writes the sample projects that the reader's command-line and window tests open:
// notes-make-fixtures FOLDER
#include "fixtures.h"

#include <iostream>

using namespace notes_fixtures;

int main(int argc, char** argv) {
    // The program's own name counts as one argument, so exactly one folder may follow. A wrong
    // call exits with 2, which keeps it apart from 1 for a file that could not be written.
    if (argc != 2) {
        std::cerr << "usage: notes-make-fixtures FOLDER\n";
        return 2;
    }
    // JUCE's getChildFile takes an absolute path as it stands, so a relative FOLDER is resolved
    // against the working directory and an absolute one is used directly.
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    // The outer brace stays open here. Each note appended to this head has to bring its own
    // closing brace.
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 ";
    Record bass;
    bass.note = "Saiten neu aufziehen\nDI & Amp <beide> \"laut\"";
    bass.trackName = "Bass";
    bass.trackColour = "1E90FF";
    bass.projectNote = "Mix bis Freitag";
    bass.projectNoteTime = 1700000000000;
    Record vox;
    vox.note = "Atmer raus";
    vox.trackName = "Lead Vox";
    // This record has no track name. It is reused in both Reaper projects below, each time inside
    // the track called Bass.
    Record reaperState;
    reaperState.note = "Bass-Notiz aus dem Plug-in";
    reaperState.trackColour = "E0A030";
    bool ok = true;
    // The &= on bool does not short-circuit, so after one failed write the remaining files are
    // still attempted and ok stays false.
    ok &= writeFile(dir.getChildFile("a.cpr"),
                    cubaseProject({{"MAudioTrackEvent", "Drums", "", false}, {"MAudioTrackEvent", "bass", "Cubase-Spur: Kompressor leicht", false}},
                                  record(bass) + record(vox)));
    ok &= writeFile(dir.getChildFile("b.rpp"),
                    reaperProject("Tempo 92, Tonart e-Moll", {{"Bass", "Reaper-Spur Bass", record(reaperState)},
                                                              {"Keys", "Rhodes doppeln", {}},
                                                              {"Gitarre", "", {}}}));
    ok &= writeFile(dir.getChildFile("song.rpp"),
                    reaperProject("Projekt <erste> & \"zweite\" Zeile\r\nDritte",
                                  {{"Bass", "Reaper Bass", record(reaperState)}, {"Track 10", "zehn", {}}, {"track 2", "zwei", {}},
                                   {"Track 1", "eins\nzwei Zeilen", {}}}));
    // The number 3 ties the first text to the name Bass in the second list, while 9 has no name
    // there.
    ok &= writeFile(dir.getChildFile("Song.logicx/Alternatives/000/ProjectData"),
                    logicProjectData({{3, rtf + "Logic Bass\\par zweite Zeile}"}, {9, rtf + "Logic-Projektnotiz}"}}, {{3, "Bass"}}));
    ok &= writeFile(dir.getChildFile("empty.rpp"), reaperProject("", {{"Leer", "", {}}}));
    ok &= writeFile(dir.getChildFile("unknown.cpr"), Bytes("no project here\n"));
    std::cout << dir.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
