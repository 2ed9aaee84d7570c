#include "workspace/BatchAnalysis.h"

#include "engine/analysis/Normalization.h"
#include "engine/analysis/SampleBoundsFinder.h"
#include "engine/io/AudioFileService.h"
#include "engine/session/BatchProcessor.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{
std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}
} // namespace

BatchAnalysis::Outcome BatchAnalysis::analyse(const juce::File& file, const BatchOptions& options,
                                              const std::atomic<bool>* cancel)
{
    Outcome outcome;
    outcome.state = BatchProcessor::analyze(pathOf(file), options, cancel);
    outcome.peak = Normalization::peak(outcome.state);
    return outcome;
}

void BatchAnalysis::carryOver(const EditorState& previous, EditorState& analysed)
{
    analysed.normalize = previous.normalize;
    analysed.mapping = previous.mapping;
    analysed.velocityOverride = previous.velocityOverride;
    analysed.recorded = previous.recorded;
    analysed.name = previous.name;
    analysed.envelope = previous.envelope;
}

SampleBounds BatchAnalysis::silenceBounds(const juce::File& file, const std::string& rowSha256, SilenceSettings silence,
                                          const std::atomic<bool>* cancel)
{
    if (rowSha256.empty())
        throw std::runtime_error("This sample could not be loaded. Analyze it to retry.");
    const auto model = AudioFileService::load(pathOf(file));
    if (model->fingerprint != rowSha256)
        throw std::runtime_error("Source changed; analyze again.");
    const auto bounds = SampleBoundsFinder::find(*model->asset, cancel, silence);
    if (bounds.cancelled)
        throw std::runtime_error("Cancelled");
    return bounds;
}

unsigned BatchAnalysis::lanes() noexcept
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void BatchAnalysis::forEachRow(size_t count, unsigned lanes, int64_t budget,
                               const std::function<int64_t(size_t)>& weight, const std::atomic<bool>& cancel,
                               const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> admitted{0}; // calls are admitted strictly in order of i
    std::atomic<int64_t> inFlight{0};
    std::mutex failureMutex;
    std::exception_ptr failure;

    const auto lane = [&]
    {
        for (;;)
        {
            const auto i = next.fetch_add(1);
            if (i >= count || cancel)
                return;
            const auto bytes = std::max<int64_t>(weight(i), 0);
            // A short sleep rather than a wait on a condition: a lane waits only behind a large file.
            while (admitted.load() != i || (inFlight.load() > 0 && inFlight.load() + bytes > budget))
            {
                if (cancel)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            inFlight += bytes;
            admitted.store(i + 1);
            try
            {
                work(i);
            }
            catch (...)
            {
                std::lock_guard lock(failureMutex);
                if (! failure)
                    failure = std::current_exception();
            }
            inFlight -= bytes;
        }
    };

    const auto helpers = std::min<size_t>(std::max(lanes, 1u), std::max<size_t>(count, 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t h = 0; h < helpers; ++h)
        threads.emplace_back(lane);
    lane();
    for (auto& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace quillmere
