// The reader window's content: loaded songs and their note cards, the search, the header buttons,
// drag and drop, the open dialog, copying and the CSV and workbook exports. Message thread only.
#pragma once

#include "NotesList.h"
#include "notes/Album.h"
#include "notes/DawNoteImport.h"
#include "notes/KelvaneTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ReaderComponent : public juce::Component, public juce::FileDragAndDropTarget {
public:
    struct Song {
        juce::File file;  // the project file or the .logicx folder
        dawnotes::ProjectReport report;
        juce::String title;
        juce::String projectNote;
        std::vector<NotesList::Card> cards;  // channel cards in display order
    };

    ReaderComponent();
    ~ReaderComponent() override;

    // Model.
    static juce::Array<juce::File> projectFilesIn(const juce::File& item);
    static Song readSong(const juce::File& file);
    void load(const juce::Array<juce::File>& items, bool append);
    void applyFilter();
    juce::String asText() const;
    album::Data asAlbumData() const;

    // Window.
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray&) override { return true; }
    void fileDragEnter(const juce::StringArray&, int, int) override;
    void fileDragExit(const juce::StringArray&) override;
    void filesDropped(const juce::StringArray& files, int, int) override;
    void chooseFile();
    void exportFile(const juce::String& extension);
    // The write after the save dialog: the export of every loaded song into chosen with its
    // extension forced to extension. False when the file could not be written.
    bool writeExport(const juce::File& chosen, const juce::String& extension) const;

    // Read by the app and the tests.
    const std::vector<Song>& loadedSongs() const { return songs; }
    const std::vector<NotesList::Card>& visibleCards() const { return notesList.cards; }
    juce::String getHeading() const { return heading; }
    int getHitCount() const { return hitCount; }
    juce::uint32 getLastLoadTime() const { return lastLoadTime; }
    juce::String statusText(bool* isError = nullptr) const;
    juce::TextEditor& getSearchBox() { return searchBox; }
    bool exportsEnabled() const { return csvButton.isEnabled(); }

    // The millisecond counter that stamps loads; tests put their own clock here.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    void buildAllCards();
    void layoutList();

    kelvane::LookAndFeel lookAndFeel;
    std::vector<Song> songs;
    juce::String heading;
    bool hasFile = false;
    int hitCount = 0;
    juce::uint32 lastLoadTime = 0;
    juce::TextEditor searchBox;
    std::vector<NotesList::Card> allCards;
    juce::TextButton openButton, copyButton, csvButton, excelButton;
    juce::Viewport viewport;
    NotesList notesList;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<float> outerArea, headerArea, statusArea;
    float footerY = 0;
    bool dragOver = false;
    juce::TooltipWindow tooltipWindow{this, 600};
};
