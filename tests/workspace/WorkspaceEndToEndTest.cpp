/*
 * Writes 24 synthetic stereo notes (twelve keys, each at a soft and a loud level), drops their
 * folder onto a workspace shown in a real window, and drives Analyze All and Normalize All through
 * its buttons. It then checks every row against a fresh engine analysis of the same file, and
 * against a one-gain normalisation plan built from those peaks. Finally it opens the softer C3
 * sample for review, steps to the next row, shortens that row's loop and returns to the batch.
 * Each asynchronous step is followed by pumping the message loop until the workspace is idle
 * again.
 */
#include "WorkspaceProbe.h"

#include "editor/WindowTesting.h"
#include "engine/analysis/Normalization.h"
#include "engine/session/BatchProcessor.h"
#include "support/SampleFiles.h"
#include "support/TempFolder.h"
#include "workspace/BatchNormalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quillmere
{
namespace
{
// Index i pairs with MIDI key 60 + i when the files are written, so "C3" here is key 60.
const char* const noteNames[] = {"C3", "C#3", "D3", "D#3", "E3", "F3", "F#3", "G3", "G#3", "A3", "A#3", "B3"};

/** A plucked stereo note of MIDI key root: a quarter second of silence, a tone that decays slowly, silence. */
void writeNote(const std::filesystem::path& file, int root, double level)
{
    constexpr double rate = 44100.0;
    // Equal temperament with key 69 at 440 Hz; for example, key 60 gives 440 * 2^(-9/12), about
    // 261.6 Hz.
    const auto hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
    // 2.6 s of zeros per channel (114660 frames), so the first 0.25 s and everything after 2.3 s
    // stay silent.
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<size_t>(2.6 * rate), 0.0f));
    for (size_t c = 0; c < 2; ++c)
        for (size_t n = static_cast<size_t>(0.25 * rate); n < static_cast<size_t>(2.3 * rate); ++n)
        {
            // Seconds since the tone's onset at frame 11025.
            const double t = static_cast<double>(n) / rate - 0.25;
            // A 10 ms linear attack, then a slow exponential decay; at t = 1 s the shape is
            // e^-0.8, about 0.45.
            const double shape = std::min(t / 0.01, 1.0) * std::exp(-t * 0.8);
            // A fundamental plus its second harmonic, weighted 0.8 and 0.2, so the peak stays at
            // or below level. Channel 1 is shifted by 0.4 rad, so the two channels differ.
            channels[c][n] = static_cast<float>(
                level * shape *
                (0.8 * std::sin(2 * M_PI * hz * t + 0.4 * static_cast<double>(c)) + 0.2 * std::sin(4 * M_PI * hz * t)));
        }
    // Written as 24-bit at 44.1 kHz.
    test::writeSampleFile(file, channels, rate, 24);
}

/** Runs the message loop, and with it the workspace's 30 Hz timer, until done holds; false after a minute. */
bool pumpUntil(const std::function<bool()>& done)
{
    return test::pumpUntil(done, std::chrono::seconds(60));
}

TEST(WorkspaceEndToEndTest, TwentyFourNotesInTwoLayersAreAddedAnalysedNormalisedAndReviewed)
{
    // The test shows a real window, so it cannot run headless.
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    test::TempFolder folder;
    const auto samples = folder / "Keys";
    std::filesystem::create_directories(samples);
    // Produces names such as Keys_C3_V40.wav at level 0.3 and Keys_C3_V100.wav at 0.8.
    for (int i = 0; i < 12; ++i)
        for (const auto& [velocity, level] : {std::pair{40, 0.3}, std::pair{100, 0.8}})
            writeNote(samples / ("Keys_" + std::string(noteNames[i]) + "_V" + std::to_string(velocity) + ".wav"),
                      60 + i, level);

    Session session;
    Workspace workspace(session);
    WorkspaceProbe probe(workspace);
    juce::DocumentWindow window("Quillmere", juce::Colours::black, 0);
    // Non-owned, because the workspace lives on the stack; the window's content is cleared before
    // either object is destroyed.
    window.setContentNonOwned(&workspace, true);
    window.setVisible(true);
    // Being not busy is not enough on its own: the status must also read "Ready".
    const auto idle = [&] { return ! workspace.isBusy() && probe.status().startsWith("Ready"); };

    workspace.showBatch();
    ASSERT_TRUE(workspace.isInterestedInFileDrag({juce::String(samples.string())}));
    workspace.filesDropped({juce::String(samples.string())}, 400, 400);
    ASSERT_TRUE(pumpUntil(idle));
    ASSERT_EQ(probe.rows().size(), 24u);
    EXPECT_EQ(workspace.getNumRows(), 12); // one collapsed group of two layers per note
    probe.render("e2e-1-added");

    probe.button("Analyze All")->onClick();
    ASSERT_TRUE(pumpUntil(idle));
    probe.button("Normalize All")->onClick();
    EXPECT_EQ(probe.status(),
              "Normalized with one shared gain; quieter samples stay below the target. Per File matches Single.");
    // Lines are expanded from the bottom up, so opening a group never shifts the index of a line
    // still to be clicked. Twelve group lines plus 24 sample lines give 36.
    for (int line = 11; line >= 0; --line)
        probe.clickLine(line, 200, 40); // expand every note
    ASSERT_EQ(workspace.getNumRows(), 36);
    probe.render("e2e-2-analysed-normalised");

    // Every row holds what the engine reports for its file, and the gain one shared factor gives it.
    const auto rows = probe.rows();
    // Each file is analysed again, outside the workspace, with these options; the row must match
    // that result exactly.
    BatchOptions options{true, true, {}, SilenceSettings{-45.0, 80.0}};
    std::vector<NormalizeInput> peaks;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.source.getFileName().toStdString());
        const auto engine = BatchProcessor::analyze(row.source.getFullPathName().toStdString(), options, nullptr);
        EXPECT_EQ(row.state.model, engine.model);
        EXPECT_TRUE(row.state.trim);
        EXPECT_GT(row.state.model.start, 0);
        ASSERT_NE(row.state.proposals, nullptr);
        ASSERT_FALSE(row.state.proposals->candidates.empty());
        ASSERT_EQ(row.state.proposals->candidates.size(), engine.proposals->candidates.size());
        for (size_t k = 0; k < engine.proposals->candidates.size(); ++k)
        {
            EXPECT_EQ(row.state.proposals->candidates[k].loopStart, engine.proposals->candidates[k].loopStart);
            EXPECT_EQ(row.state.proposals->candidates[k].loopEnd, engine.proposals->candidates[k].loopEnd);
        }
        EXPECT_TRUE(row.state.candidateActive);
        EXPECT_EQ(row.peak, Normalization::peak(engine));
        EXPECT_EQ(row.status, "Normalized");
        EXPECT_NE(row.recognition.velocity, std::nullopt);
        // Peaks are collected in row order, so plan.gains[i] belongs to rows[i].
        peaks.push_back({Normalization::peak(engine), 1.0});
    }
    // A single shared gain toward -1.0, as the status text above claims.
    const auto plan = planNormalize(peaks, NormalizeMode::preserveRelative, -1.0);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_DOUBLE_EQ(rows[i].state.normalize.gain, plan.gains[i]);

    // Review the first sample line (C3, the softer layer), step to the next row in row order, shorten its loop
    // and go back to the batch.
    const auto first = static_cast<int>(std::find_if(rows.begin(), rows.end(),
                                                     [](const Workspace::Row& row)
                                                     { return row.source.getFileName() == "Keys_C3_V40.wav"; }) -
                                        rows.begin());
    const auto box = Workspace::waveformBounds(probe.list().getVisibleRowWidth(), 90);
    probe.clickLine(1, static_cast<int>(box.getCentreX()), 45);
    ASSERT_TRUE(pumpUntil([&] { return ! probe.loading() && ! workspace.isBusy(); }));
    ASSERT_EQ(probe.reviewRow(), first);
    EXPECT_FALSE(probe.batchView());
    EXPECT_NEAR(session.view().normalize.gain, rows[static_cast<size_t>(first)].state.normalize.gain, 1e-12);
    probe.editor().refresh();
    probe.render("e2e-3-review");
    probe.button("Next")->onClick();
    ASSERT_TRUE(pumpUntil([&] { return ! probe.loading() && ! workspace.isBusy(); }));
    ASSERT_EQ(probe.reviewRow(), first + 1);
    const auto next = static_cast<size_t>(first + 1);
    EXPECT_EQ(probe.rows()[static_cast<size_t>(first)].status, "Normalized"); // reviewed without a change
    // Shortens the loop by 100 frames; the row only reads "Edited" once the view goes back to the
    // batch.
    session.edit([](LoopModel& model) { model.end -= 100; });
    probe.button("Back to Multisamples")->onClick();
    EXPECT_TRUE(probe.batchView());
    EXPECT_EQ(probe.rows()[next].status, "Edited");
    EXPECT_EQ(probe.rows()[next].state.model.end, rows[next].state.model.end - 100);
    EXPECT_EQ(probe.loadedRow(), first + 1);
    // Lets pending asynchronous work run for 100 ms before the render.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    probe.render("e2e-4-back-to-batch");

    window.setVisible(false);
    window.clearContentComponent();
}
} // namespace
} // namespace quillmere
