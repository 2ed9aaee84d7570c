/*
 * Runs the Multisamples workspace. Its batch view holds the list of pooled takes and the add,
 * analysis, normalize and export controls. Its single view shows the editor, either as plain
 * Single or as a review of one batch row. Switching views saves the session's single-sample state
 * and restores it later. Each button click moves keyboard focus first, and keys from every child
 * arrive here through a key listener. List lines come from poolRows, where header lines expand or
 * collapse a root's group.
 */
#include "workspace/Workspace.h"

#include "workspace/BatchControls.h"
#include "workspace/BatchLine.h"
#include "workspace/ExportMenu.h"

#include "ui/KeyListening.h"

#include <functional>

namespace quillmere
{
namespace
{
/** Whether component or one of its parents is of one of the given types. */
template <typename... Types> bool within(juce::Component* component)
{
    // Walks from component up through its parents; the fold tests every type at each step, so
    // within<A, B> is true when the component or any ancestor is an A or a B. A null component
    // gives false.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (((dynamic_cast<Types*>(c) != nullptr) || ...))
            return true;
    return false;
}

void setPrimary(juce::Component& component, bool primary)
{
    // The flag is compared first, so an unchanged flag costs no repaint even though resized calls
    // this on every layout.
    if (static_cast<bool>(component.getProperties().getWithDefault("primary", false)) == primary)
        return;
    component.getProperties().set("primary", primary);
    component.repaint();
}

void setUpSlider(juce::Slider& slider, juce::Slider::SliderStyle style, int textWidth, double low, double high,
                 double value)
{
    slider.setSliderStyle(style);
    slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, textWidth, 28);
    // Every slider steps by 0.1, e.g. the normalize target moves from -1.0 to -0.9 within -60..0.
    slider.setRange(low, high, 0.1);
    slider.setValue(value, juce::dontSendNotification);
}
} // namespace

Workspace::Workspace(Session& s) : session(s)
{
    setLookAndFeel(&look);
    setWantsKeyboardFocus(true);
    setUpControls();
    // listenToChildren must run after setUpControls, because it wraps each button's onClick and
    // leaves alone any button without one.
    listenToChildren();
    setSize(1586, 960);
    resized();
    startTimerHz(30);
}

Workspace::~Workspace()
{
    stopTimer();
    // The library window is closed first; the worker is then told to stop and joined, so no job is
    // left running on members that are about to be destroyed.
    libraryWindow.reset();
    worker.cancel = true;
    worker.join();
    // Every component that got a key listener is detached again; null entries are skipped.
    for (auto& source : keySources)
        if (source != nullptr)
            source->removeKeyListener(this);
    // The list holds this as its model and components hold pointers to member look-and-feels, so
    // both are cleared before those members go.
    list.setModel(nullptr);
    destinationBox.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void Workspace::setUpControls()
{
    addAndMakeVisible(importLibraryButton);
    importLibraryButton.onClick = [this] { showLibrary(); };
    addChildComponent(saveLibraryButton);
    // saveLibraryButton starts hidden (addChildComponent); resized shows it only in the batch view
    // while a library edit is open.
    saveLibraryButton.getProperties().set("primary", true);
    saveLibraryButton.onClick = [this] { saveLibraryEdits(false); };
    editor.addToMultisample = [this] { addCurrentToMultisample(); };

    addAndMakeVisible(destinationBox);
    destinationBox.setLookAndFeel(&exportMenuLook);
    for (const auto& item : exportMenuItems())
        destinationBox.addItem(item.text, static_cast<int>(item.id));
    destinationBox.setSelectedId(static_cast<int>(ExportMenuId::wavAiff), juce::dontSendNotification);
    destinationBox.setName("Batch export destination");
    destinationBox.setTooltip("Choose Nord Sample Editor for a new project and its mapping preview. Update existing "
                              "Nord project asks for a source .nsmpproj first.");
    destinationBox.onChange = [this] { destinationChanged(); };

    addAndMakeVisible(normalizeAllButton);
    normalizeAllButton.setName("Normalize All");
    normalizeAllButton.getProperties().set("primary", true);
    normalizeAllButton.getProperties().set("icon", "wave");
    normalizeAllButton.setTooltip("Peak Normalize every batch sample using these settings. Undo reverts the last "
                                  "normalization; Export All writes the audio.");
    addAndMakeVisible(normalizeMode);
    normalizeMode.addItem("Preserve Relative Levels", 1);
    normalizeMode.addItem("Per File (same as Single)", 2);
    normalizeMode.setSelectedId(1, juce::dontSendNotification);
    normalizeMode.setName("Batch Normalize mode");
    normalizeMode.setTooltip(
        "Preserve Relative Levels: the loudest sample sets one gain for the batch, preserving velocity-layer "
        "balance. Quieter samples stay below the target. Per File: every sample reaches the target independently, "
        "exactly like Single with the same loop/crossfade settings. Both preserve stereo balance.");
    // Changing the mode or the target only repaints; nothing is applied until Normalize All is
    // clicked.
    normalizeMode.onChange = [this] { repaint(); };
    addAndMakeVisible(normalizeTarget);
    setUpSlider(normalizeTarget, juce::Slider::IncDecButtons, 85, -60.0, 0.0, -1.0);
    normalizeTarget.setTextValueSuffix(" dBFS");
    normalizeTarget.setNumDecimalPlacesToDisplay(1);
    normalizeTarget.setName("Batch Normalize target dBFS");
    normalizeTarget.setTooltip("Peak target in dBFS. Settings take effect when you click Normalize All.");
    normalizeTarget.onValueChange = [this] { repaint(); };
    addAndMakeVisible(undoButton);
    undoButton.setName("Undo Normalize All");
    undoButton.setTooltip("Undo the last Normalize All. Loop and trim edits stay unchanged.");

    for (auto* component :
         std::initializer_list<juce::Component*>{&editor, &singleButton, &batchButton, &exportAllButton, &cancelButton,
                                                 &playButton, &previousButton, &nextButton})
        addAndMakeVisible(component);
    for (auto* component : batchControls())
        addAndMakeVisible(component);
    removeSilenceToggle.setToggleState(true, juce::dontSendNotification);
    findLoopToggle.setToggleState(true, juce::dontSendNotification);

    modeBox.addItem("Sustain", 1);
    modeBox.addItem("Rhythm", 2);
    modeBox.setSelectedId(1, juce::dontSendNotification);
    // Switching between Sustain and Rhythm lays the controls out again, since Rhythm shows tempo,
    // meter and bars in place of the length slider.
    modeBox.onChange = [this] { resized(); };
    meterBox.addItemList({"2/4", "3/4", "4/4", "6/8", "7/8"}, 1);
    meterBox.setSelectedId(3, juce::dontSendNotification);
    barsBox.addItemList({"1 bar", "2 bars", "4 bars", "8 bars"}, 1);
    barsBox.setSelectedId(1, juce::dontSendNotification);
    setUpSlider(bpmSlider, juce::Slider::LinearHorizontal, 95, 20.0, 400.0, 120.0);
    bpmSlider.setTextValueSuffix(" BPM");
    setUpSlider(lengthSlider, juce::Slider::LinearHorizontal, 95, 0.0, 120.0, 0.0);
    // Zero or less reads "Auto min", and any text beginning with Auto reads back as 0; e.g. 2.5
    // shows as "2.5 s".
    lengthSlider.textFromValueFunction = [](double value)
    { return value <= 0.0 ? juce::String("Auto min") : juce::String(value, 1) + " s"; };
    lengthSlider.valueFromTextFunction = [](const juce::String& text)
    { return text.trim().startsWithIgnoreCase("Auto") ? 0.0 : text.getDoubleValue(); };
    // updateText makes the box show "Auto min" for the initial 0 now that the text function is
    // set.
    lengthSlider.updateText();
    lengthSlider.setTooltip("Auto min: at least 25% of each file's usable audio, between 0.25 and 4 seconds. A chosen "
                            "target must also meet this minimum; manual loops are unrestricted.");

    addAndMakeVisible(list);
    list.setModel(this);
    list.setRowHeight(90);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setName("Batch samples - select a row and press Space; click its waveform to review");

    for (auto* button : {&analyzeSelectedButton, &exportAllButton, &reviewButton, &playButton})
        button->getProperties().set("primary", true);
    reviewButton.getProperties().set("icon", "wave");
    playButton.getProperties().set("icon", "play");
    removeSilenceButton.setTooltip("Remove sustained silence from checked samples. Choose threshold and duration; "
                                   "export writes new trimmed files.");
    exportAllButton.setTooltip("Export unchecked analysis rows too. Instrument exports omit recordings marked Not "
                               "used; WAV / AIFF includes all recordings.");
    reviewButton.setTooltip("Open the selected sample in the editor and play its attack, then its chosen loop.");
    playButton.setTooltip("Space starts from Start (Trim), then repeats the selected loop. Space again stops.");

    singleButton.onClick = [this] { showSingle(); };
    batchButton.onClick = [this] { showBatch(); };
    exportAllButton.onClick = [this]
    {
        resetExportSteps();
        startExport();
    };
    reviewButton.onClick = [this] { loadSample(selectedSourceRow(), true); };
    skipButton.onClick = [this] { skipSelected(); };
    analyzeAllButton.onClick = [this]
    {
        checkAllForAnalysis();
        startAnalysis(false);
    };
    addFilesButton.onClick = [this] { choose(false); };
    addFolderButton.onClick = [this] { choose(true); };
    analyzeSelectedButton.onClick = [this] { startAnalysis(false); };
    removeSilenceButton.onClick = [this] { showSilenceMenu(); };
    normalizeAllButton.onClick = [this] { applyBatchNormalize(); };
    undoButton.onClick = [this] { undoBatchNormalize(); };
    // Cancel only raises the flag; the running job ends when it next reads it, and the flag is
    // left raised.
    cancelButton.onClick = [this] { worker.cancel = true; };
    removeSelectedButton.onClick = [this] { removeSelected(); };
    selectAllButton.onClick = [this] { selectAll(true); };
    selectNoneButton.onClick = [this] { selectAll(false); };
    playButton.onClick = [this] { toggleBatchPlayback(); };
    previousButton.onClick = [this] { stepReview(-1); };
    nextButton.onClick = [this] { stepReview(1); };
}

std::array<juce::Component*, 17> Workspace::batchControls()
{
    // The controls that exist only in the batch view; resized shows or hides all 17 together, and
    // setUpControls adds them.
    return {&addFilesButton,
            &addFolderButton,
            &analyzeSelectedButton,
            &removeSilenceButton,
            &reviewButton,
            &removeSelectedButton,
            &selectAllButton,
            &selectNoneButton,
            &skipButton,
            &analyzeAllButton,
            &removeSilenceToggle,
            &findLoopToggle,
            &modeBox,
            &meterBox,
            &barsBox,
            &bpmSlider,
            &lengthSlider};
}

void Workspace::listenToChildren()
{
    // Buttons leave the keyboard focus where it is; a click first moves it to where playback keys go.
    // Each click action is wrapped here, once, after every action was installed.
    const auto listen = [this](juce::Component& component)
    {
        component.addKeyListener(this);
        // keySources keeps each component, so the destructor can remove the listener again.
        keySources.emplace_back(&component);
        if (auto* button = dynamic_cast<juce::Button*>(&component))
        {
            button->setWantsKeyboardFocus(false);
            // A button without an action at this point is not wrapped, so an action it gets later
            // would not move the focus.
            if (button->onClick)
                button->onClick = [this, action = std::move(button->onClick)]
                {
                    focusPlayback();
                    action();
                };
        }
    };
    // The editor's own subtree is left out, so its buttons and keys keep their own behaviour.
    for (auto* child : getChildren())
        if (child != &editor)
            quillui::forEachComponent(*child, listen);
}

void Workspace::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // A review is under way while reviewRow is set; the editor then sits under a 40-pixel bar that
    // holds the previous and next buttons.
    const bool review = reviewRow >= 0;

    setPrimary(singleButton, ! batchView);
    setPrimary(batchButton, batchView);

    importLibraryButton.setBounds(w - 535, 16, 180, 32);
    importLibraryButton.setVisible(batchView);
    saveLibraryButton.setBounds(w - 780, 16, 230, 32);
    saveLibraryButton.setVisible(batchView && libraryEdit.has_value());

    const auto top = batchView ? 16 : 4;
    singleButton.setBounds(w - 340, top, 105, 32);
    singleButton.setVisible(batchView || review);
    batchButton.setButtonText(review ? "Back to Multisamples" : "Multisamples");
    // e.g. at 1586 x 960 this gives 1270, 12, 105, 36; at half that size each value halves.
    if (! batchView && ! review)
        // In the editor's top bar, scaled from the editor's 1586 x 960 design.
        batchButton.setBounds(w * 1270 / 1586, h * 12 / 960, w * 105 / 1586, h * 36 / 960);
    else
        batchButton.setBounds(w - 225, top, 190, 32);

    editor.setBounds(review ? juce::Rectangle<int>(0, 40, w, h - 40) : getLocalBounds());
    editor.setVisible(! batchView);
    // The editor refuses other files while it shows a reviewed row; it re-reads everything when that changes.
    if (const bool assigning = review && ! batchView; editor.assignmentMode != assigning)
    {
        editor.assignmentMode = assigning;
        editor.shownRevision = -1;
        editor.refresh();
    }

    for (auto* component : batchControls())
        component->setVisible(batchView);
    for (auto* component : std::initializer_list<juce::Component*>{&exportAllButton, &cancelButton, &list, &playButton,
                                                                   &normalizeAllButton, &normalizeMode,
                                                                   &normalizeTarget, &undoButton, &destinationBox})
        component->setVisible(batchView);
    // Rhythm is id 2. It shows tempo, meter and bars; Sustain shows the length slider in the same
    // spot as the tempo slider.
    const bool rhythm = modeBox.getSelectedId() == 2;
    for (auto* component : std::initializer_list<juce::Component*>{&bpmSlider, &meterBox, &barsBox})
        component->setVisible(batchView && rhythm);
    lengthSlider.setVisible(batchView && ! rhythm);

    previousButton.setVisible(review && ! batchView);
    nextButton.setVisible(review && ! batchView);
    previousButton.setBounds(350, 4, 95, 32);
    nextButton.setBounds(455, 4, 75, 32);

    layoutBatch(w, h);
}

void Workspace::layoutBatch(int w, int h)
{
    // Positions are fixed pixels, and only the right- or bottom-anchored controls and the list
    // follow the size; e.g. at a height of 960 the list is 406 tall and the export row sits at
    // 882.
    addFilesButton.setBounds(28, 153, 145, 36);
    addFolderButton.setBounds(185, 153, 145, 36);
    selectAllButton.setBounds(350, 153, 100, 36);
    selectNoneButton.setBounds(460, 153, 110, 36);
    removeSelectedButton.setBounds(590, 153, 160, 36);
    removeSilenceButton.setBounds(w - 520, 153, 155, 36);
    analyzeSelectedButton.setBounds(w - 355, 153, 170, 36);
    analyzeAllButton.setBounds(w - 175, 153, 145, 36);
    reviewButton.setBounds(w - 232, 88, 204, 40);
    removeSilenceToggle.setBounds(28, 207, 120, 34);
    findLoopToggle.setBounds(153, 207, 120, 34);
    modeBox.setBounds(290, 207, 150, 34);
    bpmSlider.setBounds(455, 207, 150, 34);
    meterBox.setBounds(620, 207, 145, 34);
    barsBox.setBounds(780, 207, 110, 34);
    lengthSlider.setBounds(455, 207, 150, 34);
    normalizeAllButton.setBounds(28, 251, 168, 36);
    undoButton.setBounds(208, 251, 72, 36);
    normalizeMode.setBounds(302, 253, 240, 32);
    normalizeTarget.setBounds(642, 253, 115, 32);
    list.setBounds(28, 342, w - 56, h - 554);
    playButton.setBounds(36, h - 151, 135, 42);
    skipButton.setBounds(28, h - 78, 80, 36);
    cancelButton.setBounds(118, h - 78, 108, 36);
    destinationBox.setBounds(w - 610, h - 78, 340, 36);
    exportAllButton.setBounds(w - 255, h - 78, 227, 36);
}

bool Workspace::sessionIdle() const
{
    const auto state = session.view();
    // Idle means the session is neither running a command nor analysing; view switches wait for
    // it.
    return ! state.busy && ! state.analyzing;
}

bool Workspace::isBusy() const
{
    // Busy covers the workspace's own work: the batch worker, a running export or a library save.
    return worker.busy || exportAll.exporting() || librarySaving;
}

void Workspace::focusPlayback()
{
    // Focus is not taken while hidden or while a modal component is up, so keys are not pulled
    // away from it.
    if (! isShowing() || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    // While a sample loads, focus goes to the workspace itself even outside the batch view.
    if (batchView || loading)
        grabKeyboardFocus();
    else
        editor.grabKeyboardFocus();
}

void Workspace::showBatch()
{
    if (isBusy() || ! sessionIdle())
        return;
    if (! batchView)
    {
        // From the plain single view, the session state is saved for showSingle and audition
        // stops; from a review, the reviewed row stays the loaded row and its state is captured.
        if (reviewRow < 0)
        {
            singleState = session.view();
            session.command(Audition::stop);
            loadedRow = -1;
        }
        else
        {
            loadedRow = reviewRow;
            captureReview(true);
        }
    }
    batchView = true;
    resized();
    focusPlayback();
    repaint();
}

void Workspace::showSingle()
{
    if (isBusy() || ! sessionIdle())
        return;
    // Only a return from the batch view or a review restores the saved single state; when already
    // in plain Single, the session is left as it is.
    const bool leavingBatch = batchView || reviewRow >= 0;
    // The review is captured before restore overwrites the session with the saved single state.
    captureReview(true);
    if (leavingBatch)
        session.restore(singleState);
    loadedRow = -1;
    batchView = false;
    resized();
    focusPlayback();
    repaint();
}

bool Workspace::keyPressed(const juce::KeyPress& key)
{
    // Keys aimed at the workspace itself are handled as if they came from the focused component,
    // so the text-field checks below still apply.
    return keyPressed(key, juce::Component::getCurrentlyFocusedComponent());
}

bool Workspace::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    const bool plain = ! key.getModifiers().isAnyModifierKeyDown();
    const auto code = key.getKeyCode();
    if (batchView && ! loading && plain && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
    {
        // Arrows inside a text field, combo box or slider belong to that control and are not taken
        // for list navigation.
        if (within<juce::TextEditor, juce::ComboBox, juce::Slider>(origin))
            return false;
        // arrowLine returns a negative line when there is nowhere to move; the arrow is consumed
        // either way.
        if (const auto line = arrowLine(list.getSelectedRow(), getNumRows(), code == juce::KeyPress::downKey);
            line >= 0)
            list.selectRow(line, false, true);
        return true;
    }
    if (! batchView && ! loading)
        return editor.keyPressed(key, origin);
    // Past the editor path, only a plain Space outside a text field toggles batch playback.
    if (code != juce::KeyPress::spaceKey || ! plain || within<juce::TextEditor>(origin))
        return false;
    // spaceHeld keeps key repeat from toggling playback again while Space stays down;
    // keyStateChanged clears it once Space is up.
    if (! spaceHeld)
    {
        spaceHeld = true;
        toggleBatchPlayback();
    }
    return true;
}

bool Workspace::keyStateChanged(bool isKeyDown)
{
    return keyStateChanged(isKeyDown, this);
}

bool Workspace::keyStateChanged(bool isKeyDown, juce::Component* origin)
{
    if (! juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
        spaceHeld = false;
    // Key state is passed on to the editor but never reported as handled, so other listeners still
    // receive it.
    editor.keyStateChanged(isKeyDown, origin);
    return false;
}

bool Workspace::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (isBusy())
        return false;
    // In the batch view any non-empty drag is accepted, and its paths are handed to addPaths on
    // drop.
    return batchView ? ! files.isEmpty() : editor.isInterestedInFileDrag(files);
}

void Workspace::filesDropped(const juce::StringArray& files, int x, int y)
{
    if (! batchView)
    {
        editor.filesDropped(files, x, y);
        return;
    }
    juce::Array<juce::File> paths;
    for (const auto& file : files)
        paths.add(juce::File(file));
    addPaths(std::move(paths));
}

void Workspace::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    if (! batchView)
        editor.fileDragEnter(files, x, y);
}

void Workspace::fileDragExit(const juce::StringArray& files)
{
    if (! batchView)
        editor.fileDragExit(files);
}

juce::Rectangle<float> Workspace::waveformBounds(int width, int height)
{
    return LineGeometry::of(width, height).waveform();
}

void Workspace::listBoxItemClicked(int line, const juce::MouseEvent& event)
{
    if (isBusy() || line < 0 || line >= getNumRows())
        return;
    // Lines index poolRows, not batch rows. A header has row -1, and clicking it toggles its root:
    // erase returns 0 when the root was collapsed, and the root is then inserted.
    const auto lineRow = poolRows[static_cast<size_t>(line)];
    if (lineRow.isHeader())
    {
        if (expandedRoots.erase(lineRow.root) == 0)
            expandedRoots.insert(lineRow.root);
        refreshPool();
        list.repaint();
        return;
    }
    // A right click or a Ctrl-click opens the take's assignment, whatever part of the line it
    // landed on.
    if (event.mods.isPopupMenu() || event.mods.isCtrlDown())
    {
        editAssignment(lineRow.row);
        return;
    }
    const auto at = event.getPosition();
    // Where inside the line the click fell picks the action, measured against the list's visible
    // width and the 90-pixel row height.
    switch (lineClick(at.x, at.y, list.getVisibleRowWidth(), list.getRowHeight()))
    {
    case LineClick::toggleCheck:
        toggleChecked(lineRow.row);
        break;
    case LineClick::review:
        loadSample(lineRow.row, true);
        break;
    case LineClick::chooseTake:
        chooseTake(lineRow.row);
        break;
    case LineClick::none:
        break;
    }
}

void Workspace::listBoxItemDoubleClicked(int line, const juce::MouseEvent&)
{
    loadSample(sourceRow(line), true);
}

void Workspace::selectedRowsChanged(int line)
{
    // Selecting a line whose source row is not the loaded row stops audition, so the loaded row
    // does not keep sounding under another selection.
    if (batchView && loadedRow >= 0 && sourceRow(line) != loadedRow)
        session.command(Audition::stop);
}

int Workspace::getNumRows()
{
    // One list line per pool row, headers included.
    return static_cast<int>(poolRows.size());
}
} // namespace quillmere
