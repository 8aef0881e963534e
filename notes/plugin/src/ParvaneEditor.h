// The window of one notes instance: header with the channel name, the note editor, the list of all
// instances' notes with search, the settings and album pop-overs and the DAW import. Message thread
// only; everything it shows comes from the registry and is rebuilt on its change message.
#pragma once

#include "ParvaneProcessor.h"

#include "notes/KelvaneTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Selection key of the project row; never an instance key (those are 32 hex digits).
extern const juce::String kProjectRow;

// Ink width of a one-line text in a font (union of the glyph boxes), 0 for an empty text.
float textWidth(const juce::String& text, const juce::Font& font);

// The host kind of the album song title rule (horvel::HostKind's values) for a host type.
int hostKindFor(const juce::PluginHostType& host);

class ParvaneEditor : public juce::AudioProcessorEditor, public juce::ListBoxModel, public juce::ChangeListener {
public:
    // What leaves the process: clipboard, message boxes, opening a file, the host's window title
    // and kind. The plug-in uses the system's; tests put their own in.
    struct Services {
        std::function<void(const juce::String&)> copyToClipboard;
        std::function<void(const juce::String& title, const juce::String& text, juce::Component*)> showMessage;
        std::function<bool(const juce::String& path)> openDocument;
        std::function<std::string()> hostWindowTitle;
        std::function<int()> hostKind;
        std::function<juce::File(bool newTable, const juce::File& start)> chooseTableForTest;  // empty: dialog
    };
    static Services& services();
    // The settings shared by every window of the process: <product folder>/settings.xml.
    static juce::PropertiesFile& settings();

    explicit ParvaneEditor(ParvaneProcessor& processor);
    ~ParvaneEditor() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void backgroundClicked(const juce::MouseEvent& e) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    void refresh();
    void showSelectedNote();
    bool matchesSearch(const NoteRegistry::Entry& entry) const;
    juce::String displayName(const NoteRegistry::Entry& entry) const;
    void updateBandColours();
    void showContextMenu(int row);
    void moveToThisProject(const NoteRegistry::Entry& entry);
    void applyNoteStyle();

    void updateAlbumPanel();
    void layoutAlbumPanel();
    void chooseAlbum(bool newTable);
    void linkAlbum(const juce::File& table);
    void openTable();
    void exportCsv(const juce::String& tablePath, const juce::File& chosen);  // path as it was at the click
    // What the last album action came to, shown in the panel's status line until the next action,
    // the panel's next opening or a change of the link.
    void showAlbumNotice(const juce::String& text, bool done);

    void chooseDawProject();
    void importDawProject(const juce::File& file);

    class SettingsPanel : public juce::Component {
    public:
        ~SettingsPanel() override = default;
        void paint(juce::Graphics& g) override;
    };
    class AlbumPanel : public juce::Component {
    public:
        ~AlbumPanel() override = default;
        void paint(juce::Graphics& g) override;
        // Where the last action's outcome is drawn: beside "LÖSEN", up to two lines.
        static juce::Rectangle<float> noticeArea(float width) { return {165, 174, std::max(0.0f, width - 179), 28}; }
        bool linked = false, canAddLast = false;
        juce::String albumName, folderLabel, statusText, hintText;
        juce::String notice;      // the last action's outcome; empty when there is none to tell
        bool noticeDone = false;  // the action was done (drawn dim), else it was not (orange)
        juce::String noticePath;  // the link the notice belongs to
    };

private:
    friend struct EditorProbe;

    kelvane::LookAndFeel lookAndFeel;  // text editors get no background or outline from it
    ParvaneProcessor& ownProcessor;
    std::vector<NoteRegistry::Entry> listEntries;
    juce::String selectedKey;
    int channelCount = 0, notedCount = 0;
    bool showAllProjects = false;
    bool postItStyle = true;
    float tint = 0.5f;
    juce::Rectangle<float> panelArea, headerArea, noteArea, listHeadArea;
    float footerY = 0;
    juce::Colour bandTextColour = kelvane::col::bright;
    juce::TextEditor nameField, noteEditor;
    juce::ListBox channelList{juce::String::fromUTF8("Kan\xc3\xa4le")};
    juce::TextEditor searchField;
    juce::Rectangle<float> searchArea;
    juce::TextButton copyButton{"KOPIEREN"}, projectButton{"PROJEKT"};
    kelvane::GearButton settingsButton;
    SettingsPanel settingsPanel;
    juce::TextButton postItButton{"POST-IT"}, classicButton{"KLASSISCH"};
    juce::Slider tintSlider;
    juce::ToggleButton onlyWithNotesToggle{juce::String::fromUTF8("NUR KAN\xc3\x84LE MIT NOTIZ")};
    juce::ToggleButton allProjectsToggle{"ALLE OFFENEN PROJEKTE"};
    juce::TextButton dawImportButton{"DAW-DORODIR AUSLESEN"};
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::TextButton albumButton{"ALBUM"};
    AlbumPanel albumPanel;
    juce::TextButton addLastAlbumButton;
    juce::TextButton newAlbumButton{juce::String::fromUTF8("NEUES ALBUM \xe2\x80\xa6")};
    juce::TextButton chooseAlbumButton{juce::String::fromUTF8("VORHANDENES W\xc3\x84HLEN \xe2\x80\xa6")};
    juce::TextButton openTableButton{juce::String::fromUTF8("TABELLE \xc3\x96" "FFNEN")};
    juce::TextButton csvButton{juce::String::fromUTF8("ALS CSV \xe2\x80\xa6")};
    juce::TextButton unlinkButton{juce::String::fromUTF8("L\xc3\x96SEN")};
    juce::TextEditor songTitleField;
    juce::TooltipWindow tooltipWindow{this, 600};

    // The look's panel and paper are drawn with blurred shadows (tens of ms): each is drawn once per
    // size and display scale into an image that paint then places.
    struct CachedDrawing {
        juce::Image image;
        juce::Rectangle<float> area;
        float scale = 0;
    };
    CachedDrawing backgroundCache, paperCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParvaneEditor)
};
