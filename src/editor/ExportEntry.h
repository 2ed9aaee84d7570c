#pragma once

#include "editor/FileChoice.h"
#include "engine/model/EditorState.h"
#include "export/DecentTemplate.h"
#include "instrument/ExportRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere
{
class Session;

/** The rules of the editor's "Export..." entry: which states may open it, what each menu entry
    does, which review dialog each destination passes through, and which file it is offered and
    written to. Pure functions of values. */
struct ExportEntry
{
    /** Menu ids; 0 is a dismissed menu. */
    enum MenuId
    {
        audioFile = 1,
        nordProject = 2,
        soundFont = 3,
        addToMultisample = 4,
        yamahaLibrary = 5,
        decentSampler = 6,
    };

    /** The review a destination passes through before its file is chosen. */
    struct Review
    {
        juce::String title;
        bool nord = false;   // NordMappingPreview; otherwise SoundFontVelocityPreview
        bool yamaha = false; // the mapping review with the Yamaha limits
        bool decent = false; // the mapping review in Decent Sampler mode, with its design step
    };

    /** A file is loaded and nothing is running, pending or auditioned as a proposal. */
    static bool menuAvailable(const EditorState& state) noexcept;
    /** A file is loaded and neither a job nor an analysis runs. */
    static bool reviewAvailable(const EditorState& state) noexcept;

    /** "Export current sample": the five file entries, a separator and "Add Current Sample to
        Multisample", all enabled. */
    static juce::PopupMenu menu();
    /** The destination a menu id exports to; nothing for the other ids. */
    static std::optional<ExportDestination> destinationOf(int menuId) noexcept;

    static Review reviewOf(ExportDestination destination);
    /** ".nsmpproj", ".X7L", ".dspreset", else ".sf2". */
    static juce::String extensionOf(ExportDestination destination);
    /** The chooser's first offer: beside the source, named for the sample's export name (else the
        source's stem), made legal, with the destination's extension. */
    static juce::File initialTarget(const EditorState& state, ExportDestination destination);
    /** The chooser's answer with its extension replaced by the destination's. */
    static juce::File exportTarget(const juce::File& chosen, ExportDestination destination);
};

/** The editor's export entry at work: the "Export..." menu, the review dialog of each destination,
    the target chooser and Session::exportTo. It owns no window: review dialogs belong to their dialog
    windows, and their callbacks find this object through a weak reference, doing nothing once it is
    gone. The last Decent Sampler design that reached it is handed to every export it starts.

    Message thread only. */
class EditorExport
{
public:
    /** design keeps the last Decent Sampler design that reached the entry; it outlives this object. */
    EditorExport(Session& session, std::optional<DecentTemplate>& design);
    ~EditorExport();

    /** The editor's "Save As..." flow, for "Audio File (WAV / AIFF)...". */
    std::function<void()> saveNew;
    /** Set by the workspace; while empty, "Add Current Sample to Multisample" does nothing. */
    std::function<void()> addToMultisample;
    /** Asks for the export target (the editor's one chooser in flight, or a test's answer) and calls
        the continuation with the chosen file, or an empty one. While empty, nothing is asked. */
    std::function<void(const FileChoice&, std::function<void(const juce::File&)>)> chooseTarget;

    /** Shows the export menu at button, when the state allows it. */
    void showExportMenu(juce::Component& button, const EditorState& state);
    /** Carries out a menu choice. */
    void choose(int menuId);
    /** Opens the destination's review dialog over the loaded sample. A dialog that cannot read its
        files is not shown; the reason appears in a warning box. */
    void previewExport(ExportDestination destination);
    /** Asks for the target and hands the export to the Session. */
    void chooseExportFile(ExportDestination destination);

    const std::optional<DecentTemplate>& design() const noexcept { return decentTemplate; }

private:
    Session& session;
    std::optional<DecentTemplate>& decentTemplate;

    JUCE_DECLARE_WEAK_REFERENCEABLE(EditorExport)
};
} // namespace quillmere
