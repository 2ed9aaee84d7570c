/*
 * Tests EditorControls::decide, which turns an EditorState and a context into one enabled flag per
 * control. on() uses the flags table to reduce a decision to the set of names that are on. with()
 * derives each expected set from a baseline by adding and removing names, so a mismatch prints
 * exactly which names differ. loaded() and proposals() build the states, and most cases change a
 * copy of a loaded state before deciding.
 */
#include "editor/EditorControls.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
/** Every enabled flag with its name, so a case lists exactly what is on and a wrong flag is named. */
const std::vector<std::pair<const char*, bool EditorControls::*>> flags{
    {"normalize", &EditorControls::normalize},
    {"undoNormalize", &EditorControls::undoNormalize},
    {"fileBpm", &EditorControls::fileBpm},
    {"detect", &EditorControls::detect},
    {"markerFields", &EditorControls::markerFields},
    {"transport", &EditorControls::transport},
    {"markerCommands", &EditorControls::markerCommands},
    {"removeFile", &EditorControls::removeFile},
    {"dropArea", &EditorControls::dropArea},
    {"open", &EditorControls::open},
    {"resetEmbedded", &EditorControls::resetEmbedded},
    {"removeSilence", &EditorControls::removeSilence},
    {"undoEdit", &EditorControls::undoEdit},
    {"loopFromMarkers", &EditorControls::loopFromMarkers},
    {"snapZero", &EditorControls::snapZero},
    {"metadata", &EditorControls::metadata},
    {"fileName", &EditorControls::fileName},
    {"findLoop", &EditorControls::findLoop},
    {"fullWaveform", &EditorControls::fullWaveform},
    {"cancel", &EditorControls::cancel},
    {"stepProposals", &EditorControls::stepProposals},
    {"applyLoop", &EditorControls::applyLoop},
    {"autoCrossfade", &EditorControls::autoCrossfade},
    {"crossfadeWidgets", &EditorControls::crossfadeWidgets},
    {"markerBox", &EditorControls::markerBox},
    {"fileList", &EditorControls::fileList},
    {"saveAs", &EditorControls::saveAs},
    {"fileViews", &EditorControls::fileViews},
    {"addAudio", &EditorControls::addAudio},
    {"bypass", &EditorControls::bypass},
    {"folderBrowser", &EditorControls::folderBrowser},
    {"findLoopPrimary", &EditorControls::findLoopPrimary},
    {"applyLoopPrimary", &EditorControls::applyLoopPrimary},
    {"addAudioShown", &EditorControls::addAudioShown},
};

// Reads each flag through its member pointer and collects the names of those that are set.
std::set<std::string> on(const EditorControls& controls)
{
    std::set<std::string> names;
    for (const auto& [name, flag] : flags)
        if (controls.*flag)
            names.insert(name);
    return names;
}

// Removals run after additions, so a name given in both lists ends up off.
std::set<std::string> with(std::set<std::string> names, std::initializer_list<const char*> added,
                           std::initializer_list<const char*> removed = {})
{
    for (const auto* name : added)
        names.insert(name);
    for (const auto* name : removed)
        names.erase(name);
    return names;
}

/** A loaded 48 kHz mono file of 48,000 frames with an embedded loop 12,000..36,000 in force. */
EditorState loaded()
{
    // The asset holds 48,000 silent frames. The model's Start 0, loop 12,000..36,000 and End
    // 48,000 match the embedded loop, which is why the loaded case counts it as already in force.
    auto file = std::make_shared<AudioFileModel>();
    auto asset = std::make_shared<harrowgleam::AudioAsset>();
    asset->sampleRate = 48000.0;
    asset->channels = {std::vector<float>(48000)};
    file->asset = asset;
    file->embeddedLoop = EmbeddedLoop{};
    file->embeddedLoop->start = 12000;
    file->embeddedLoop->end = 36000;
    // applicable set to true is what keeps resetEmbedded on. The backward case clears it and
    // expects resetEmbedded off.
    file->embeddedLoop->applicable = true;
    EditorState state;
    state.source = file;
    state.model = {0, 12000, 36000, 48000};
    state.hasLoop = true;
    return state;
}

// A manual result holds one candidate and a search result holds three, all with the loop
// 6,000..30,000. The manual case expects no stepProposals.
std::shared_ptr<const LoopAnalysisResult> proposals(bool manual)
{
    auto result = std::make_shared<LoopAnalysisResult>();
    result->manual = manual;
    result->candidates.resize(manual ? 1 : 3);
    for (auto& candidate : result->candidates)
    {
        candidate.loopStart = 6000;
        candidate.loopEnd = 30000;
    }
    return result;
}

// What a file that is loaded and left alone enables: everything that needs a ready, idle file, but
// nothing that needs proposals, a crossfade or an undo record, and the embedded loop is already in force.
const std::set<std::string> loadedOn{
    "normalize", "fileBpm",  "detect",           "markerFields",  "transport",       "markerCommands", "removeFile",
    "dropArea",  "open",     "resetEmbedded",    "removeSilence", "loopFromMarkers", "snapZero",       "metadata",
    "fileName",  "findLoop", "fullWaveform",     "autoCrossfade", "markerBox",       "fileList",       "saveAs",
    "fileViews", "addAudio", "crossfadeWidgets", "folderBrowser", "findLoopPrimary"};

TEST(EditorControlsTest, EnablesWhatEachStateOfTheEditorAllows)
{
    struct Case
    {
        const char* name;
        EditorState state;
        EditorControls::Context context;
        std::set<std::string> expected;
    };
    std::vector<Case> cases;

    // With no file, only the controls that bring in audio are on, plus findLoopPrimary and
    // addAudioShown.
    cases.push_back(
        {"no file",
         EditorState{},
         {},
         {"dropArea", "open", "fileList", "addAudio", "folderBrowser", "findLoopPrimary", "addAudioShown"}});

    cases.push_back({"a loaded file with its embedded loop", loaded(), {}, loadedOn});

    // Listing proposals with one selected and playing adds cancel, stepping, applying and bypass.
    // Save As and findLoopPrimary turn off, and applyLoopPrimary takes the primary role.
    auto listed = loaded();
    listed.proposals = proposals(false);
    listed.selected = 1;
    listed.candidateActive = true;
    listed.candidateCrossfade = {480, CrossfadeCurve::equalPower, 1};
    cases.push_back({"proposals listed, one selected and playing",
                     listed,
                     {},
                     with(loadedOn, {"cancel", "stepProposals", "applyLoop", "applyLoopPrimary", "bypass"},
                          {"saveAs", "findLoopPrimary"})});

    auto manual = listed;
    manual.proposals = proposals(true);
    manual.selected = 0;
    cases.push_back(
        {"a manual selection",
         manual,
         {},
         with(loadedOn, {"cancel", "applyLoop", "applyLoopPrimary", "bypass"}, {"saveAs", "findLoopPrimary"})});

    // A crossfade in force adds bypass. undoEdit comes on here only together with canUndoEdit in
    // the context.
    auto crossfaded = loaded();
    crossfaded.crossfade = {2400, CrossfadeCurve::linear, 1};
    crossfaded.edited = true;
    cases.push_back(
        {"a crossfade in force, undoable", crossfaded, {.canUndoEdit = true}, with(loadedOn, {"bypass", "undoEdit"})});

    // A trim with its undo record enables undoEdit even though the context leaves canUndoEdit
    // false.
    auto trimmed = loaded();
    trimmed.model = {3000, 12000, 36000, 45000};
    trimmed.trim = true;
    trimmed.trimUndo = EditorState::TrimUndo{};
    cases.push_back({"a trimmed file", trimmed, {}, with(loadedOn, {"undoEdit"})});

    // While busy, only metadata, fileViews, fileList and findLoopPrimary stay on, despite the
    // proposals, crossfade and undo context copied in.
    auto saving = crossfaded;
    saving.busy = true;
    saving.proposals = proposals(false);
    cases.push_back({"a save in progress",
                     saving,
                     {.canUndoEdit = true},
                     {"metadata", "fileViews", "fileList", "findLoopPrimary"}});

    // A normalise preview turns off only Save As.
    auto previewing = loaded();
    previewing.normalize.previewGain = 1.6;
    previewing.normalize.previewing = true;
    cases.push_back({"a normalise preview", previewing, {}, with(loadedOn, {}, {"saveAs"})});

    // A gain of 1.6 with an undo gain of 1.0 adds undoNormalize.
    auto normalized = loaded();
    normalized.normalize.gain = normalized.normalize.previewGain = 1.6;
    normalized.normalize.undoGain = 1.0;
    cases.push_back({"a normalised file", normalized, {}, with(loadedOn, {"undoNormalize"})});

    // A running analysis keeps cancel and stepping through earlier proposals. It turns off the
    // commands that start new work and Save As. With candidateActive cleared, applyLoop and bypass
    // stay off.
    auto analysing = listed;
    analysing.analyzing = true;
    analysing.candidateActive = false;
    cases.push_back({"an analysis running over earlier proposals",
                     analysing,
                     {.canUndoEdit = true},
                     with(loadedOn, {"cancel", "stepProposals"},
                          {"normalize", "detect", "removeSilence", "findLoop", "autoCrossfade", "saveAs"})});

    // Rhythm mode turns off autoCrossfade, the crossfade widgets and snapZero. bypass and undoEdit
    // are not expected either, although the crossfade and edited flag come from the crossfaded
    // state.
    auto rhythm = crossfaded;
    rhythm.analysis.mode = 1;
    cases.push_back({"rhythm mode",
                     rhythm,
                     {.markerId = 1},
                     with(loadedOn, {}, {"autoCrossfade", "crossfadeWidgets", "snapZero"})});

    // Assignment mode turns off the controls that add, remove, open, rename, list or save files.
    cases.push_back(
        {"a multisample assignment",
         loaded(),
         {.assignmentMode = true},
         with(loadedOn, {},
              {"removeFile", "dropArea", "open", "fileName", "fileList", "saveAs", "addAudio", "folderBrowser"})});

    // The file model is copied and only the copy is changed, so this state alone sees a loop that
    // cannot be applied.
    auto backward = loaded();
    auto file = std::make_shared<AudioFileModel>(*backward.source);
    file->embeddedLoop->applicable = false; // a backward loop, say
    backward.source = file;
    cases.push_back({"an embedded loop that cannot be taken again",
                     backward,
                     {.markerId = 4},
                     with(loadedOn, {}, {"resetEmbedded", "snapZero"})});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Comparing name sets makes a failure list the wrongly set controls by name.
        EXPECT_EQ(on(EditorControls::decide(c.state, c.context)), c.expected);
    }
}
} // namespace
} // namespace quillmere
