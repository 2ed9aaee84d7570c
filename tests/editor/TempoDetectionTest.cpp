/*
 * Tests TempoDetection, which runs a given detector function on another thread over a frame range
 * of an asset. start refuses null audio, and also refuses while an earlier result has not been
 * collected. collect returns the result once and then lets a new start through. cancel raises the
 * flag the detector is given; an exception thrown by the detector becomes a result with no
 * candidates and a fixed message. Destroying the object raises the cancel flag without waiting,
 * and the thread lets go of the audio when it finishes.
 */
#include "editor/TempoDetection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quillmere
{
namespace
{
using Asset = harrowgleam::AudioAsset;

// One channel of 1,000 zero samples; the detectors in these tests ignore the audio.
std::shared_ptr<const Asset> silence()
{
    auto asset = std::make_shared<Asset>();
    asset->channels = {std::vector<float>(1000)};
    return asset;
}

// Polls collect every millisecond until a result arrives, or returns nullopt once the limit has
// passed.
std::optional<TempoDetectionResult> collectWithin(TempoDetection& detection, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (auto result = detection.collect())
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

TEST(TempoDetectionTest, OneDetectionAtATimeOverTheGivenRange)
{
    // The detector writes these from its own thread; the test reads them only after collect has
    // returned its result.
    int64_t seenStart = -1;
    int64_t seenEnd = -1;
    TempoDetection detection(
        [&](const Asset&, int64_t start, int64_t end, const std::atomic<bool>&)
        {
            seenStart = start;
            seenEnd = end;
            return TempoDetectionResult{{{120.0, 0.25}}, "found", false};
        });
    EXPECT_FALSE(detection.collect().has_value()); // nothing runs
    // A null asset starts nothing.
    EXPECT_FALSE(detection.start(nullptr, 0, 10));
    ASSERT_TRUE(detection.start(silence(), 100, 900));
    // A second start fails while the first result waits to be collected, even after the detector
    // has returned.
    EXPECT_FALSE(detection.start(silence(), 0, 10)); // the first is not collected yet
    EXPECT_TRUE(detection.running());

    const auto result = collectWithin(detection, std::chrono::seconds(5));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->message, "found");
    ASSERT_EQ(result->candidates.size(), 1u);
    EXPECT_EQ(result->candidates[0].bpm, 120.0);
    EXPECT_EQ(seenStart, 100);
    EXPECT_EQ(seenEnd, 900);
    EXPECT_FALSE(detection.running());
    // Collecting the result frees the slot, so a new detection may start.
    EXPECT_TRUE(detection.start(silence(), 0, 10)); // collected: the next may start
    EXPECT_TRUE(collectWithin(detection, std::chrono::seconds(5)).has_value());
}

TEST(TempoDetectionTest, CancelReachesTheDetectorAndAFailureBecomesAMessage)
{
    TempoDetection waiting(
        [](const Asset&, int64_t, int64_t, const std::atomic<bool>& cancel)
        {
            // This detector returns only once the cancel flag is raised, so the result shows that
            // cancel reached it.
            while (! cancel.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return TempoDetectionResult{{}, "Tempo detection cancelled", true};
        });
    ASSERT_TRUE(waiting.start(silence(), 0, 1000));
    EXPECT_FALSE(waiting.cancelRequested());
    waiting.cancel();
    EXPECT_TRUE(waiting.cancelRequested());
    const auto cancelled = collectWithin(waiting, std::chrono::seconds(5));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->cancelled);

    // The thrown error's own text is not passed on; the result carries the fixed message checked
    // below.
    TempoDetection failing([](const Asset&, int64_t, int64_t, const std::atomic<bool>&) -> TempoDetectionResult
                           { throw std::runtime_error("out of memory"); });
    ASSERT_TRUE(failing.start(silence(), 0, 1000));
    const auto failed = collectWithin(failing, std::chrono::seconds(5));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->candidates.empty());
    EXPECT_EQ(failed->message, "Tempo detection could not finish. Try BPM from length or enter BPM manually.");
}

TEST(TempoDetectionTest, GoingAwayNeverWaitsForADetectionStillWorking)
{
    // The detector holds on until the test lets it go (or 10 seconds pass), ignoring the cancel flag, as
    // a detector busy inside a long step would.
    struct Gate
    {
        // The gate is shared through a shared_ptr captured by value, so the detector can still use
        // it after the TempoDetection is destroyed.
        std::atomic<bool> released{false};
        std::atomic<bool> releasedBeforeEnd{false};
        std::atomic<bool> finished{false};
        std::atomic<bool> cancelSeen{false};
    };
    const auto gate = std::make_shared<Gate>();
    std::weak_ptr<const Asset> audio;
    {
        // The asset is moved into start, so only the detection keeps it alive; the weak_ptr
        // watches when it is released.
        auto asset = silence();
        audio = asset;
        TempoDetection detection(
            [gate](const Asset&, int64_t, int64_t, const std::atomic<bool>& cancel)
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (! gate->released.load() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // True only if the release below came before the detector's own 10-second
                // deadline.
                gate->releasedBeforeEnd = gate->released.load();
                // The destructor raised the cancel flag before it returned, even though this
                // detector never checks it.
                gate->cancelSeen = cancel.load();
                gate->finished = true;
                return TempoDetectionResult{};
            });
        ASSERT_TRUE(detection.start(std::move(asset), 0, 1000));
    }
    // Had the destructor waited, the detector would have timed out before the release below.
    gate->released = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (! gate->finished.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(gate->finished.load());
    EXPECT_TRUE(gate->releasedBeforeEnd.load());
    EXPECT_TRUE(gate->cancelSeen.load());
    // The finished thread lets go of the audio it kept alive.
    const auto released = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The thread may drop its hold on the asset a little after the detector returns, so this polls
    // for up to 5 seconds.
    while (! audio.expired() && std::chrono::steady_clock::now() < released)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(audio.expired());
}
} // namespace
} // namespace quillmere
