/*
 * Tests the waveform view and the overview strip against a Session holding generated audio, with
 * no file on disk. The Views fixture restores an EditorState into the session, sizes both views,
 * and paints the waveform into an offscreen image. Mouse gestures go straight to the components'
 * handlers, and results are read back through session.view(), using the view's own xAt and
 * sampleAt to convert between samples and pixels. The paint tests check pixel colours along a row
 * that the handles cross, and check that a view moved across many viewports paints exactly what a
 * freshly made view paints.
 */
#include "editor/Waveform.h"
#include "editor/WaveOverview.h"

#include "editor/EditorDrawing.h"
#include "editor/EditorTerms.h"
#include "editor/MouseEvents.h"
#include "editor/WaveGeometry.h"
#include "support/PictureBytes.h"
#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <vector>

namespace quillmere
{
namespace
{
// The mouse positions used below, such as height - 32 for End's foot and height - 39 for the
// crossfade handle, are measured from this size.
constexpr int width = 1306;
constexpr int height = 306;

/** A Session holding a generated sample (no file on disk) and the two views over it. */
struct Views
{
    // Declared first, so it is built before the two views that take it in their initialisers and
    // destroyed after them.
    Session session;
    Waveform waveform{session};
    WaveOverview overview{session};

    Views()
    {
        waveform.setBounds(0, 0, width, height);
        overview.setBounds(0, 0, 600, 30);
    }

    // Each channel is a sine 110 Hz above the one before, so the channels differ; the model is
    // given as start, loop start, loop end, end, and there is a loop only when loop end is past
    // loop start.
    void load(int64_t frames, int channels, LoopModel model, CrossfadeSettings crossfade = {})
    {
        std::vector<std::vector<float>> audio;
        for (int c = 0; c < channels; ++c)
            audio.push_back(synth::sine(48000.0, 440.0 + 110.0 * c, frames, 0.7));
        auto file = std::make_shared<AudioFileModel>();
        file->path = "generated.wav";
        file->asset = std::make_shared<harrowgleam::AudioAsset>(synth::makeAsset(48000.0, std::move(audio)));

        EditorState state;
        state.source = file;
        state.name = "generated";
        state.model = model;
        state.crossfade = crossfade;
        state.hasLoop = model.loopEnd > model.loopStart;
        session.restore(state);
        paint();
    }

    juce::Image paint()
    {
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        waveform.paintEntireComponent(g, false);
        return image;
    }

    // The second point is the press position, so every drag event carries where the gesture began,
    // which the 4-pixel region threshold is measured from.
    static juce::MouseEvent event(juce::Component& target, juce::Point<float> at, juce::Point<float> from,
                                  juce::ModifierKeys mods = {})
    {
        return test::mouseEvent(target, at, from, mods);
    }

    /** Press at from, drag through each point in turn, release at the last. */
    void gesture(juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        // Every drag and the release reuse from as the press point; the view is painted after the
        // release so the next gesture uses the updated layout.
        waveform.mouseDown(event(waveform, from, from));
        auto last = from;
        for (const auto& to : path)
        {
            waveform.mouseDrag(event(waveform, to, from));
            last = to;
        }
        waveform.mouseUp(event(waveform, last, from));
        paint();
    }
};

TEST(WaveformTest, DraggingAMarkerMovesItAndTheWholeDragIsOneUndoStep)
{
    Views views;
    views.load(48000, 2, {0, 10000, 30000, 48000});

    // End's foot sits below the plot; two drag steps, one edit.
    const auto endX = views.waveform.xAt(48000);
    // The expected end is sampleAt(target), not 40000, because the pixel lands on whichever sample
    // rounds there.
    const auto target = views.waveform.xAt(40000);
    views.gesture({endX, height - 32.0f}, {{endX - 50.0f, height - 32.0f}, {target, height - 32.0f}});
    EXPECT_EQ(views.session.view().model.end, views.waveform.sampleAt(target));

    // One undo returns End to 48000 even though the drag took two steps.
    ASSERT_TRUE(views.session.canUndoEdit());
    views.session.undoEdit();
    EXPECT_EQ(views.session.view().model.end, 48000);

    // A loop marker's handle: the drag becomes a manual loop selection to audition.
    const auto loopEndX = views.waveform.xAt(30000);
    const auto loopTarget = views.waveform.xAt(35000);
    // The press at y 45 lands in the handle band near the top of the plot rather than on End's
    // foot.
    views.gesture({loopEndX, 45.0f}, {{loopTarget, 45.0f}});
    const auto state = views.session.view();
    ASSERT_NE(state.proposals, nullptr);
    EXPECT_TRUE(state.proposals->manual);
    EXPECT_EQ(activeLoop(state).end, views.waveform.sampleAt(loopTarget));
}

TEST(WaveformTest, DraggingTheCrossfadeHandleMakesASustainXFade)
{
    Views views;
    // The crossfade starts with a fade of 0 and method 0; the drag has to set both the fade and
    // the method.
    views.load(48000, 1, {0, 10000, 30000, 48000}, {0, CrossfadeCurve::equalPower, 0});

    // With no fade the handle sits at Loop End; drag it 100 px to the left.
    const auto handleX = views.waveform.xAt(30000);
    // The handle starts at Loop End, so the fade becomes Loop End minus the sample under the
    // release point.
    views.gesture({handleX, height - 39.0f}, {{handleX - 100.0f, height - 39.0f}});
    auto state = views.session.view();
    EXPECT_EQ(state.crossfade.fade, 30000 - views.waveform.sampleAt(handleX - 100.0f));
    EXPECT_EQ(state.crossfade.method, 1);
    EXPECT_EQ(state.crossfade.curve, CrossfadeCurve::equalPower);

    // Grabbed off centre, the fade follows the handle, not the pointer; past Loop End it is off.
    const auto fadeX = views.waveform.xAt(30000 - state.crossfade.fade);
    // Pressed 4 px right of the fade point and moved 20 px left, the expected fade uses fadeX -
    // 20: the offset from the press is kept.
    views.gesture({fadeX + 4.0f, height - 39.0f}, {{fadeX + 4.0f - 20.0f, height - 39.0f}});
    EXPECT_EQ(views.session.view().crossfade.fade, 30000 - views.waveform.sampleAt(fadeX - 20.0f));
    // Releasing 60 px past Loop End turns the fade off entirely rather than making it negative.
    views.gesture({views.waveform.xAt(30000 - views.session.view().crossfade.fade), height - 39.0f},
                  {{handleX + 60.0f, height - 39.0f}});
    EXPECT_EQ(views.session.view().crossfade.fade, 0);
}

TEST(WaveformTest, ARegionNeedsADragOfFourPixelsInSelectionMode)
{
    Views views;
    views.load(48000, 2, {0, 10000, 30000, 48000});
    views.waveform.selectionMode = true;

    // A 3 px drag leaves no proposal; at 4 px a manual one spans the samples under the press and
    // the release.
    views.gesture({600.0f, 150.0f}, {{603.0f, 150.0f}});
    EXPECT_EQ(views.session.view().proposals, nullptr);

    views.gesture({600.0f, 150.0f}, {{604.0f, 150.0f}});
    const auto state = views.session.view();
    ASSERT_NE(state.proposals, nullptr);
    EXPECT_TRUE(state.proposals->manual);
    EXPECT_EQ(activeLoop(state).start, views.waveform.sampleAt(600.0f));
    EXPECT_EQ(activeLoop(state).end, views.waveform.sampleAt(604.0f));
}

TEST(WaveformTest, TheWheelScrollsAndWithTheCommandKeyZoomsAboutThePointer)
{
    Views views;
    views.load(480000, 1, {0, 10000, 30000, 480000});
    // A zoom of 4 centred in the file, so the wheel has room to scroll both ways.
    views.session.viewport(4.0, 0.5);
    views.paint();

    const auto at = juce::Point<float>(700.0f, 150.0f);
    views.waveform.mouseWheelMove(Views::event(views.waveform, at, at), {0.0f, 0.1f, false, false, false});
    // A wheel deltaY of 0.1 moves the position by 0.15 x 0.1, from 0.5 to 0.485.
    EXPECT_NEAR(views.session.view().position, 0.5 - 0.15 * 0.1, 1e-8); // deltaY arrives as a float
    views.paint();

    const auto under = views.waveform.sampleAt(at.x);
    // With the command key, a deltaY of 0.25 doubles the zoom from 4 to 8, and the sample under x
    // = 700 moves by at most one.
    views.waveform.mouseWheelMove(Views::event(views.waveform, at, at, juce::ModifierKeys::commandModifier),
                                  {0.0f, 0.25f, false, false, false});
    EXPECT_DOUBLE_EQ(views.session.view().zoom, 8.0);
    views.paint();
    EXPECT_NEAR(static_cast<double>(views.waveform.sampleAt(at.x)), static_cast<double>(under), 1.0);
}

TEST(WaveformTest, APressIntoAnEmptyViewAsksToOpenAFile)
{
    Views views;
    int asked = 0;
    // Counts requests: a press on an empty view asks once, and the same press after loading asks
    // nothing.
    views.waveform.onOpenRequest = [&] { ++asked; };
    views.paint();
    views.gesture({600.0f, 150.0f}, {});
    EXPECT_EQ(asked, 1);

    views.load(1000, 1, {0, 0, 1000, 1000});
    views.gesture({600.0f, 150.0f}, {});
    EXPECT_EQ(asked, 1);
}

TEST(WaveformTest, TheOverviewCentresTheViewOnAPressOnlyWhenZoomedIn)
{
    Views views;
    views.load(48000, 1, {0, 0, 48000, 48000});
    const auto at = juce::Point<float>(150.0f, 15.0f);
    // At zoom 1 the press leaves the position at 0; at zoom 4 the window is 150 of 600 px wide, so
    // a press at 150 gives (150 - 75) / (600 - 150) = 1/6.
    views.overview.mouseDown(Views::event(views.overview, at, at));
    EXPECT_DOUBLE_EQ(views.session.view().position, 0.0);

    views.session.viewport(4.0, 0.0);
    views.overview.mouseDown(Views::event(views.overview, at, at));
    EXPECT_DOUBLE_EQ(views.session.view().position, wave::overviewPosition({600.0f, 30.0f}, at, 4.0));
}

// Ignores alpha and allows a summed RGB difference under 40, so anti-aliased edges still match the
// marker colours.
bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
               std::abs(a.getBlue() - b.getBlue()) <
           40;
}

TEST(WaveformTest, PaintsMarkersThatLieBeyondShorterAudio)
{
    // The model was made for a longer file than the one now loaded: every read must stay in the audio,
    // the markers inside it are drawn where they are, and those beyond it nowhere.
    Views views;
    // 1000 frames of audio under a model, loop and proposal that reach up to 7000, with crossfades
    // of 300 and 5000 frames, all beyond the audio.
    views.load(1000, 2, {200, 800, 5000, 6000}, {300, CrossfadeCurve::equalPower, 1});
    auto state = views.session.view();
    state.trim = true;
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.push_back({});
    proposals->candidates.back().loopStart = 900;
    proposals->candidates.back().loopEnd = 7000;
    state.proposals = proposals;
    state.candidateActive = true;
    state.candidateCrossfade = {5000, CrossfadeCurve::linear, 1};
    views.session.restore(state);

    // Start, Loop Start and Loop End of the active proposal, End; their handles cross this row.
    const std::array<std::pair<int64_t, juce::Colour>, 4> markers{
        {{200, editorText}, {900, editorAccent}, {7000, editorAccent}, {6000, editorText}}};
    // A pixel row that every drawn marker's handle crosses, used to tell drawn handles from
    // missing ones.
    constexpr int handleRow = 46;
    for (const auto full : {false, true})
    {
        views.waveform.showFullRecording = full;
        views.overview.showFullRecording = full;
        // Each tuple gives a zoom, a position, and how many of the four markers must fall on the
        // plot.
        for (const auto& [zoom, position, shown] :
             {std::tuple{1.0, 0.0, 2}, std::tuple{16.0, 1.0, 0}, std::tuple{65536.0, 0.5, 0}})
        {
            SCOPED_TRACE(testing::Message() << "full " << full << ", zoom " << zoom);
            views.session.viewport(zoom, position);
            const auto image = views.paint();
            std::vector<std::pair<float, juce::Colour>> drawn;
            for (const auto& [sample, colour] : markers)
                if (const auto x = views.waveform.xAt(static_cast<double>(sample));
                    x >= wave::plotLeft - 1.0f && x <= width - wave::plotRight + 1.0f)
                    drawn.emplace_back(x, colour);
            EXPECT_EQ(static_cast<int>(drawn.size()), shown) << "only Start and Loop Start lie in the audio";

            for (const auto& [x, colour] : drawn)
                EXPECT_TRUE(near(image.getPixelAt(juce::roundToInt(x), handleRow), colour)) << "a handle at " << x;
            // Any marker-coloured pixel on the row must lie within 8 px of a drawn marker, so
            // nothing is painted for markers beyond the audio.
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = image.getPixelAt(x, handleRow);
                if (! near(pixel, editorText) && ! near(pixel, editorAccent))
                    continue;
                EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                        [&](const auto& marker) { return std::abs(marker.first - x) <= 8.0f; }))
                    << "a handle at " << x << " belongs to no marker on the plot";
            }

            // The overview is only painted, not checked, so its reads of the out-of-range markers
            // still run in both display modes.
            juce::Image strip(juce::Image::ARGB, 600, 30, true);
            juce::Graphics g(strip);
            views.overview.paintEntireComponent(g, false);
        }
    }
}
} // namespace

// A drag or a zoom gives the view a new range on every paint, and the peak columns and the backdrop's
// layer are made again each time over what the last paint left: the picture is the one a view that
// shows the range for the first time paints.
TEST(WaveformTest, AViewMovedOnEveryPaintDrawsWhatAFreshViewDraws)
{
    // Two minutes of stereo noise: the exact levels of each channel are a pyramid of 17 levels, and
    // the whole file is about 2,300 frames a column.
    constexpr int64_t frames = 2 * 60 * 48000;
    // Two minutes at 48 kHz is 5,760,000 frames; the loop starts half way, runs 480,000 frames (10
    // s), and has a crossfade of 48,000.
    auto file = std::make_shared<AudioFileModel>();
    file->path = "generated.wav";
    file->asset = std::make_shared<harrowgleam::AudioAsset>(
        synth::makeAsset(48000.0, {synth::noise(frames, 0.8, 3), synth::noise(frames, 0.5, 4)}));
    EditorState state;
    state.source = file;
    state.name = "generated";
    state.model = {0, frames / 2, frames / 2 + 480000, frames};
    state.crossfade = {48000, CrossfadeCurve::equalPower, 1};
    state.hasLoop = true;
    Session session;
    session.restore(state);

    // Paints, clearing the image each time, and turns the message loop for 5 ms between paints
    // until the view reports exact levels, for at most 2000 rounds; a last paint on a blank image
    // gives the picture that is compared.
    const auto exactPicture = [&session](Waveform& view)
    {
        juce::Image image(juce::Image::ARGB, width, height, true);
        for (int i = 0; i < 2000 && ! view.showsExactLevels(); ++i)
        {
            image.clear(image.getBounds());
            juce::Graphics g(image);
            view.paintEntireComponent(g, false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        image.clear(image.getBounds());
        juce::Graphics g(image);
        view.paintEntireComponent(g, false);
        return image;
    };

    // One view is kept across every viewport, so each paint starts from what the previous viewport
    // left behind.
    Waveform moved(session);
    moved.setBounds(0, 0, width, height);
    // Neighbouring pairs differ only slightly in zoom or position, so the moved view gets ranges
    // that almost overlap the last one.
    for (const auto& [zoom, position] :
         {std::pair{1.0, 0.5}, std::pair{1.0001, 0.5}, std::pair{1.37, 0.2}, std::pair{1.37, 0.2000013},
          std::pair{24.0, 0.61}, std::pair{24.0, 0.611}, std::pair{3000.0, 0.5}, std::pair{60000.0, 0.25}})
    {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom << " at " << position);
        session.viewport(zoom, position);
        const auto picture = exactPicture(moved);
        ASSERT_TRUE(moved.showsExactLevels());

        // Built anew for each viewport, so it has no earlier paint behind it and serves as the
        // reference picture.
        Waveform fresh(session);
        fresh.setBounds(0, 0, width, height);
        const auto expected = exactPicture(fresh);
        ASSERT_TRUE(fresh.showsExactLevels());
        // Exact pixel equality: the moved view and the fresh view must agree on every pixel.
        EXPECT_TRUE(test::samePixels(picture, expected));
    }
}
} // namespace quillmere
