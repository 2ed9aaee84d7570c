#include "WorkspaceProbe.h"

#include "engine/analysis/Normalization.h"
#include "engine/session/BatchProcessor.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"
#include "ui/Design.h"
#include "workspace/BatchPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace quillmere
{
namespace
{
/** Pixels of two images of the same size that differ by more than rounding (two levels in a channel);
    every pixel when the sizes differ. */
int countDifferences(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return std::max(a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    const auto apart = [](juce::uint8 p, juce::uint8 q) { return std::abs(int(p) - int(q)) > 2; };
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            differing += apart(p.getRed(), q.getRed()) || apart(p.getGreen(), q.getGreen()) ||
                                 apart(p.getBlue(), q.getBlue()) || apart(p.getAlpha(), q.getAlpha())
                             ? 1
                             : 0;
        }
    return differing;
}

/** A dozen samples of every kind: mono and stereo, WAV and AIFF, looped and not, analysed, trimmed,
    normalised, two takes of one note and velocity, a recording left out, and a file that cannot be read. */
struct DozenRows : testing::Test
{
    test::TempFolder folder;
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};

    /** A decaying tone of root key root; a loop over its middle when asked, stored with the root as its
        unity note. */
    std::filesystem::path note(const std::string& name, int root, double seconds, int channels, bool loop,
                               double level = 0.5, bool aiff = false)
    {
        const auto hz = 440.0 * std::pow(2.0, (root - 69) / 12.0);
        const auto frames = static_cast<int64_t>(44100.0 * seconds);
        std::vector<std::vector<float>> audio;
        for (int c = 0; c < channels; ++c)
            audio.push_back(synth::synthesise(44100.0, frames,
                                              [=](double t)
                                              {
                                                  const auto attack = std::min(t / 0.02, 1.0);
                                                  const auto decay = std::exp(-t * 0.6);
                                                  return level * attack * decay *
                                                         (std::sin(2 * M_PI * hz * t) +
                                                          0.3 * std::sin(2 * M_PI * hz * (2.0 + 0.01 * c) * t));
                                              }));
        juce::StringPairArray metadata;
        if (loop)
        {
            metadata.set("MidiUnityNote", juce::String(root));
            metadata.set("NumSampleLoops", "1");
            metadata.set("Loop0Start", juce::String(frames / 3));
            metadata.set("Loop0End", juce::String(frames * 5 / 6 - 1));
            metadata.set("Loop0Type", "0");
        }
        const auto file = folder / name;
        test::writeSampleFile(file, audio, 44100.0, aiff ? 16 : 24, metadata, aiff);
        return file;
    }

    void SetUp() override
    {
        const std::vector<std::filesystem::path> files{
            note("Piano_C3_V40.wav", 60, 2.0, 2, true, 0.25),
            note("Piano_C3_V100.wav", 60, 2.0, 2, true, 0.8),
            note("Piano_C3_V100_b.wav", 60, 1.8, 2, true, 0.7),
            note("Piano_E3_V100.wav", 64, 2.2, 2, true, 0.6),
            note("Flute_A4.wav", 81, 1.5, 1, false),
            note("Flute_B4.aif", 83, 1.2, 1, false, 0.4, true),
            note("Strings_G2.wav", 55, 3.0, 2, true),
            note("Pad_D2.wav", 50, 4.0, 2, false, 0.3),
            note("Bell_F5.wav", 89, 1.0, 1, false, 0.2),
            note("Choir_A3_V64.wav", 69, 2.5, 2, true),
            note("Choir_A3_V64_alt.wav", 69, 2.5, 2, true),
        };
        std::ofstream(folder / "Broken.wav") << "RIFF not really audio";

        ASSERT_TRUE(probe.addFiles(
            [&]
            {
                auto all = files;
                all.push_back(folder / "Broken.wav");
                return all;
            }()));
        probe.settle();

        // What analysis, review, Normalize All, export and a take choice leave behind.
        auto analysed =
            BatchProcessor::analyze(files[6], BatchOptions{true, true, {}, SilenceSettings{-45.0, 80.0}}, nullptr);
        probe.editRows(
            [&](std::vector<Workspace::Row>& rows)
            {
                analysed.source.reset();
                rows[6].state = analysed;
                rows[6].proposal = true;
                rows[6].status = Workspace::proposalStatus(analysed);
                rows[7].state.hasLoop = true;
                rows[7].state.trim = true;
                rows[7].state.model = {4410, 60000, 150000, 170000};
                rows[7].state.crossfade = {8000, CrossfadeCurve::equalPower, 1};
                rows[7].proposal = true;
                rows[7].status = "Silence removed";
                rows[8].state.normalize.gain = 4.2;
                rows[8].proposal = true;
                rows[8].status = "Normalized";
                rows[4].status = "Exported: Flute_A4.wav";
                rows[10].inInstrument = false;
                rows[5].checked = false;
                rows[3].skipped = true;
                rows[3].checked = false;
                rows[3].status = "Skipped";
            });
        probe.expandedRoots() = {60, 69};
        probe.editRows([](auto&) {});
    }
};

TEST_F(DozenRows, EveryLineAndThePanelPaint)
{
    workspace.showBatch();
    probe.tick();
    ASSERT_EQ(probe.rows().size(), 12u);
    EXPECT_EQ(probe.rows()[11].status.substring(0, 7), "Error: ");
    // Two groups of takes expanded (C3 with three takes, A3 with two), six single notes, one unreadable file.
    EXPECT_EQ(workspace.getNumRows(), 1 + 3 + 1 + 2 + 6 + 1);

    const auto standard = probe.render("batch-1586x960");
    EXPECT_EQ(standard.getWidth(), 1586);
    workspace.setSize(2400, 1500);
    probe.tick();
    probe.render("batch-2400x1500");
    probe.list().scrollToEnsureRowIsOnscreen(workspace.getNumRows() - 1);
    probe.render("batch-2400x1500-end");

    // Every line paints on its own too, at the narrowest width the window allows, a row that claims a rate
    // but holds no frames among them.
    probe.editRows(
        [](std::vector<Workspace::Row>& rows)
        {
            rows[8].frames = 0;
            rows[8].overview.clear();
            rows[8].state.hasLoop = true;
            rows[8].state.model = {0, 10, 20, 30};
        });
    workspace.setSize(1280, 800);
    for (int line = 0; line < workspace.getNumRows(); ++line)
    {
        juce::Image image(juce::Image::ARGB, 1224, 90, true);
        juce::Graphics g(image);
        workspace.paintListBoxItem(line, g, 1224, 90, line == 2);
    }
    probe.render("batch-1280x800");
}

/** Stands in for the workspace's drawing and notes every area a repaint asks for, in the workspace's
    coordinates: its own repaints and those of its children (the list's lines) all reach it. The
    workspace owns it until it is destroyed, so the notes are shared. */
struct RepaintLog : juce::CachedComponentImage
{
    explicit RepaintLog(juce::Component& c) : owner(c) {}

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas->push_back(owner.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas->push_back(area);
        return true;
    }
    void releaseResources() override {}

    juce::Component& owner;
    std::shared_ptr<std::vector<juce::Rectangle<int>>> areas = std::make_shared<std::vector<juce::Rectangle<int>>>();
};

TEST_F(DozenRows, AnIdleBatchViewRepaintsOnlyWhatChanged)
{
    workspace.setVisible(true);
    workspace.showBatch();
    auto* log = new RepaintLog(workspace);
    const auto asked = log->areas;
    workspace.setCachedComponentImage(log);
    // The timer's first look at the view draws it all.
    probe.tick();
    ASSERT_FALSE(asked->empty());

    const auto ticks = [&]
    {
        asked->clear();
        for (int tick = 0; tick < 5; ++tick)
            probe.tick();
        std::vector<juce::String> areas;
        for (const auto& area : *asked)
            areas.push_back(area.toString());
        return areas;
    };
    EXPECT_TRUE(ticks().empty());

    // One row's status changes (not the selected row's): its line alone is drawn again, once.
    int strings = -1;
    for (int line = 0; line < workspace.getNumRows(); ++line)
        if (workspace.getNameForRow(line).startsWith("Strings_G2.wav"))
            strings = line;
    auto& list = probe.list();
    ASSERT_NE(list.getSelectedRow(), strings);
    const auto lineArea = list.getRowPosition(strings, true) + list.getPosition();
    ASSERT_TRUE(list.getBounds().contains(lineArea));
    probe.editRows([](std::vector<Workspace::Row>& rows) { rows[6].status = "Edited"; });
    EXPECT_EQ(ticks(), std::vector<juce::String>{lineArea.toString()});

    // A new status line: the whole view, once.
    probe.setStatus("Playback stopped");
    EXPECT_EQ(ticks(), std::vector<juce::String>{workspace.getLocalBounds().toString()});
    EXPECT_TRUE(ticks().empty());
}

TEST(WorkspaceViewsTest, ListHeadingsFollowTheColumnsWhenTheListStartsToScroll)
{
    // Rows that hold no audio paint as well as any, and are enough to make the list scroll.
    const auto rows = [](std::vector<Workspace::Row>& batch)
    {
        for (int i = 0; i < 12; ++i)
        {
            Workspace::Row row;
            row.source = juce::File("/samples/n" + juce::String(i) + ".wav");
            batch.push_back(row);
        }
    };
    // The heading strip above the list, in the card behind it.
    const auto headings = [](const juce::Image& image) {
        return image.getClippedImage({20, 308, image.getWidth() - 40, 28});
    };

    Session session;
    Workspace grown{session};
    WorkspaceProbe probe{grown};
    grown.showBatch();
    probe.tick();
    ASSERT_FALSE(probe.list().getVerticalScrollBar().isVisible());
    probe.render("batch-empty");
    probe.editRows(rows);
    probe.tick();
    ASSERT_TRUE(probe.list().getVerticalScrollBar().isVisible());
    const auto shown = headings(probe.render("batch-grown"));

    Session other;
    Workspace fresh{other};
    WorkspaceProbe freshProbe{fresh};
    fresh.showBatch();
    freshProbe.editRows(rows);
    freshProbe.tick();
    const auto expected = headings(freshProbe.render("batch-fresh"));

    EXPECT_EQ(countDifferences(shown, expected), 0);
}

TEST_F(DozenRows, ReviewStripShowsTheRowOverTheEditor)
{
    // The Single view is the editor with its own sample, and comes back the same after the batch.
    session.open(folder / "Strings_G2.wav");
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (session.view().busy && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    probe.editor().refresh();
    const auto single = probe.render("single");
    EXPECT_EQ(probe.editor().getBounds(), workspace.getLocalBounds());
    workspace.showBatch();
    probe.tick();
    probe.list().selectRow(3);
    probe.button("Review Selected")->onClick();
    probe.settle();
    const auto row = probe.reviewRow();
    ASSERT_GE(row, 0);
    probe.editor().refresh();
    const auto review = probe.render("review");

    // Under a 40-pixel strip the editor shows the row, drawn there as it draws itself.
    const auto width = workspace.getWidth();
    auto& editor = probe.editor();
    ASSERT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 40, width, workspace.getHeight() - 40));
    ASSERT_NE(session.view().source, nullptr);
    EXPECT_EQ(juce::File(session.view().source->path.string()), probe.rows()[static_cast<size_t>(row)].source);
    EXPECT_EQ(countDifferences(review.getClippedImage(editor.getBounds()),
                               editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f)),
              0);

    // The strip names the row, with its place in the batch, where nothing covers it.
    juce::Image strip(juce::Image::ARGB, width, 40, true);
    {
        juce::Graphics g(strip);
        g.fillAll(quillui::design::background);
        paintReviewHeader(g, row, static_cast<int>(probe.rows().size()),
                          probe.rows()[static_cast<size_t>(row)].source.getFileName());
    }
    const juce::Rectangle<int> header(20, 4, 325, 32);
    EXPECT_EQ(countDifferences(review.getClippedImage(header), strip.getClippedImage(header)), 0);
    EXPECT_GT(countDifferences(single.getClippedImage(header), strip.getClippedImage(header)), 0);
    for (const auto* caption : {"Previous", "Next", "Single", "Back to Multisamples"})
    {
        SCOPED_TRACE(caption);
        const auto* button = probe.button(caption);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_LE(button->getBottom(), 40);
        EXPECT_FALSE(button->getBounds().intersects(header));
    }

    // Back in the Single view the strip is gone and the editor shows its own sample as before (beside the
    // library column, whose recent files now name the reviewed row too).
    probe.button("Single")->onClick();
    probe.editor().refresh();
    EXPECT_EQ(probe.editor().getBounds(), workspace.getLocalBounds());
    const juce::Rectangle<int> sample(270, 0, width - 270, workspace.getHeight());
    EXPECT_EQ(countDifferences(probe.render("single-again").getClippedImage(sample), single.getClippedImage(sample)),
              0);
}
} // namespace
} // namespace quillmere
