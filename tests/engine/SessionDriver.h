#pragma once

#include "engine/session/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

/** What the Session tests share: sample files, waiting for the worker and the analysis thread, and a
    stand-in for the audio device that drives the callback on the test thread. */
namespace quillmere::test
{
/** A mono 16-bit 44.1 kHz WAV of a 441 Hz sine at half scale (100 frames a period, rising through
    zero at every multiple of 100), with a smpl loop when given (ends exclusive here). */
std::filesystem::path writeToneWav(const std::filesystem::path& file, int frames,
                                   std::optional<std::pair<int, int>> loop = {});

/** The state once the Session is idle (no load, job or analysis left), which done must accept. */
template <typename Predicate> EditorState waitFor(Session& session, Predicate done)
{
    session.waitIdle();
    auto state = session.view();
    EXPECT_TRUE(done(state)) << "idle with the status: " << state.status;
    return state;
}

inline EditorState openAndWait(Session& session, const std::filesystem::path& file)
{
    session.open(file);
    return waitFor(session, [](const EditorState& s) { return ! s.busy; });
}

inline EditorState waitForAnalysis(Session& session)
{
    return waitFor(session, [](const EditorState& s) { return ! s.analyzing; });
}

/** Drives the audio callback the way a device would, 256 frames a block, on the test thread. */
struct FakeDevice
{
    explicit FakeDevice(Session& s, int channels = 2)
        : session(s), buffers(static_cast<size_t>(channels), std::vector<float>(256))
    {
        for (auto& b : buffers)
            pointers.push_back(b.data());
    }

    void block()
    {
        session.audioDeviceIOCallbackWithContext(nullptr, 0, pointers.data(), static_cast<int>(pointers.size()), 256,
                                                 juce::AudioIODeviceCallbackContext{});
    }

    /** Renders blocks until the condition holds, letting the worker publish what the audio thread
        waits for between them; false when it still does not hold after 5 seconds. */
    template <typename Predicate> bool until(Predicate done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            block();
            if (done())
                return true;
            session.waitIdle();
        }
        return false;
    }

    Session& session;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
};
} // namespace quillmere::test
