/*
 * Draws the selected review sample's waveform with its export loop and a time grid, decoding it on
 * a worker thread when the item has no audio in memory. sync() reacts to a selection change,
 * increments newest, and either takes the item's in-memory source or requests a decode. decode()
 * keeps at most one job running, and later requests overwrite the one parked in next, so quick
 * browsing never builds a queue. decoded() returns on the message thread, keeps a result only
 * while its request number is still newest, then starts the parked request if that request is
 * still current.
 */
#include "dialogs/MappingReviewViews.h"
#include "dialogs/WaveformColumns.h"
#include "engine/io/AudioFileService.h"

#include <deque>

namespace quillmere
{
namespace
{
/** The one thread that decodes samples for review waveforms. Jobs run in order; JUCE deletes the
    worker at shutdown, which waits for the decode in progress, so no decode outlives the program. */
class DecodeWorker : public juce::DeletedAtShutdown, private juce::Thread
{
public:
    DecodeWorker() : juce::Thread("Review waveform decoding") { startThread(); }

    // The exit flag and notify wake run() from wait(-1); stopThread(-1) then waits for the running
    // job with no timeout, and the singleton pointer is cleared so getInstance() cannot return the
    // deleted worker.
    ~DecodeWorker() override
    {
        signalThreadShouldExit();
        notify();
        stopThread(-1);
        clearSingletonInstance();
    }

    /** Message thread. */
    void post(std::function<void()> job)
    {
        {
            const juce::ScopedLock lock(guard);
            jobs.push_back(std::move(job));
        }
        // Notifies outside the lock; a sleeping run() wakes and takes the job.
        notify();
    }

    JUCE_DECLARE_SINGLETON(DecodeWorker, false)

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::function<void()> job;
            {
                const juce::ScopedLock lock(guard);
                if (! jobs.empty())
                {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
            }
            // The job runs without the lock held, so post() never waits for a decode.
            if (job)
                job();
            else
                wait(-1);
        }
    }

    juce::CriticalSection guard;
    std::deque<std::function<void()>> jobs;
};

JUCE_IMPLEMENT_SINGLETON(DecodeWorker)
} // namespace

SoundFontVelocityPreview::SampleWaveform::SampleWaveform(SoundFontVelocityPreview& owner) : dialog(owner) {}

void SoundFontVelocityPreview::SampleWaveform::sync()
{
    const auto& review = dialog.review;
    // Nothing happens until the selection changes, so repeated calls are cheap.
    if (shownIndex == review.selected())
        return;
    shownIndex = review.selected();
    audio.reset();
    // Incrementing newest makes any decode still running stale. Example: select 3, then 5 while 3
    // is decoding; 3's result carries the old number and is dropped.
    ++newest;
    if (review.hasSelection())
    {
        const auto& item = review.itemOf(shownIndex);
        if (item.state.source != nullptr)
            audio = item.state.source;
        else
            decode(item.sourcePath, newest);
    }
    repaint();
}

void SoundFontVelocityPreview::SampleWaveform::decode(std::string path, uint64_t request)
{
    if (decoding)
    {
        // A request parked here replaces any earlier one. Example: selecting 4, 5 and 6 while 3
        // decodes leaves only 6 waiting.
        next = {request, std::move(path)}; // started when the running decode returns
        return;
    }
    decoding = true;
    // The job owns copies only; its result comes back through the message queue and is dropped when
    // the view is gone or a newer sample was selected meanwhile.
    DecodeWorker::getInstance()->post(
        [safe = juce::Component::SafePointer<SampleWaveform>(this), path = std::move(path), request]() mutable
        {
            std::shared_ptr<const AudioFileModel> model;
            try
            {
                // A failed load leaves model null, which paint shows as "Waveform unavailable".
                model = AudioFileService::load(path);
            }
            catch (const std::exception&)
            {
            }
            juce::MessageManager::callAsync(
                [safe = std::move(safe), model = std::move(model), request]() mutable
                {
                    // The SafePointer is null once the view is deleted, so a late result is
                    // discarded.
                    if (auto* view = safe.getComponent())
                        view->decoded(request, std::move(model));
                });
        });
}

void SoundFontVelocityPreview::SampleWaveform::decoded(uint64_t request, std::shared_ptr<const AudioFileModel> model)
{
    // Cleared first so the parked request below can start.
    decoding = false;
    if (request == newest)
    {
        audio = std::move(model);
        repaint();
    }
    if (next)
    {
        auto [waiting, path] = std::move(*next);
        next.reset();
        // A parked request is dropped if something newer was chosen since, for example a sample
        // with in-memory audio, which increments newest without posting a job.
        if (waiting == newest)
            decode(std::move(path), waiting);
    }
}

void SoundFontVelocityPreview::SampleWaveform::paint(juce::Graphics& g)
{
    namespace design = quillui::design;
    const auto bounds = getLocalBounds();
    const int x = bounds.getX();
    const int y = bounds.getY();
    const int w = bounds.getWidth();
    // Leaves 40 pixels for the 8-pixel top margin and the time labels below; a very short view
    // gives a zero-height plot.
    const int ph = std::max(bounds.getHeight() - 40, 0);
    const juce::Rectangle<int> plot(x, y + 8, w, ph);
    g.setColour(juce::Colour(0xff0c1a21));
    g.fillRect(plot);

    const auto* asset = audio != nullptr ? audio->asset.get() : nullptr;
    if (asset == nullptr || asset->channels.empty() || asset->channels.front().empty() ||
        ! dialog.review.hasSelection())
    {
        drawReviewText(g, "Waveform unavailable", plot, 12, design::muted);
        return;
    }

    // The loop marked and zoomed to is the one the sample is exported with. The sample's model may
    // predate the file on disk: the span holds every position inside the audio.
    const auto& state = dialog.review.itemOf(dialog.review.selected()).state;
    const auto loop = activeLoop(state);
    const auto span = WaveformSpan::of(loop, asset->frameCount(), dialog.showLoop);
    // The loop band's width is clamped at 0 so an end before its start draws nothing.
    if (state.hasLoop || state.candidateActive)
    {
        const float x1 = span.xOf(loop.start, float(x), float(w));
        const float x2 = span.xOf(loop.end, float(x), float(w));
        g.setColour(design::cyan.withAlpha(0.15f));
        g.fillRect(x1, float(plot.getY()), std::max(x2 - x1, 0.0f), float(ph));
        g.setColour(design::cyan);
        for (const float marker : {x1, x2})
        {
            const int xi = int(marker);
            g.drawVerticalLine(xi, float(plot.getY()), float(plot.getBottom()));
            g.drawRoundedRectangle(float(xi - 3), float(y + 12), 6.0f, 16.0f, 1.0f, 2.0f);
        }
    }

    // Seven lines, with i = 0..6. Example: with w = 600 they fall at 0, 100 … 600; a 48000-frame
    // span at 48000 Hz labels them 0.00 s, 0.17 s … 1.00 s.
    for (int i = 0; i <= 6; ++i)
    {
        const int lineX = x + (i * w) / 6;
        g.setColour(juce::Colour(0xff263841));
        g.drawVerticalLine(lineX, float(plot.getY()), float(plot.getBottom()));
        const int64_t frame = span.start + i * span.length / 6; // grid lines fall on whole frames
        const double seconds = double(frame) / asset->sampleRate;
        drawReviewText(g, juce::String(seconds, 2) + " s", {lineX, plot.getBottom() + 4, 65, 18}, 10, design::muted);
    }

    g.setColour(design::cyan);
    const int midRow = plot.getY() + ph / 2;
    const auto mid = float(midRow);
    // One column per pixel; a level of 1 reaches 0.47 of the plot height from the midline, and the
    // +1 keeps a silent column one pixel tall.
    const auto columns = waveformColumns(*asset, span, w);
    for (int c = 0; c < int(columns.size()); ++c)
    {
        const auto& level = columns[size_t(c)];
        g.drawVerticalLine(x + c, mid - level.max * 0.47f * float(ph), mid - level.min * 0.47f * float(ph) + 1.0f);
    }

    // The border is drawn last so it lies over the waveform's edge columns.
    g.setColour(juce::Colour(0xff36505b));
    g.drawRect(plot, 1);
}
} // namespace quillmere
