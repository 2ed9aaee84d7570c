#pragma once

#include "export/SamplePreparation.h"
#include "export/YamahaHelperOptions.h"
#include "instrument/ExportItem.h"

#include <atomic>
#include <filesystem>
#include <vector>

namespace quillmere
{
/** Builds a Yamaha library at out from Performances: sample-based ones through a sample spool and the
    helper's build mode, or, when any is a retained native Performance, through a merge manifest and
    the helper's merge mode. Working files go into out's folder and are removed after success only;
    whoever made that folder removes it after a failure. Blocks the caller's thread while the helper
    runs. Throws std::runtime_error carrying a sentence for the user. */
void yamahaLibrary(const std::vector<YamahaPerformance>& performances, const std::filesystem::path& out,
                   const std::atomic<bool>* cancel, const YamahaHelperOptions& options = {});

/** A position at the item's rate converted to 44,100 Hz: p / (rate / 44,100), rounded half away from zero. */
int64_t toYamahaRate(int64_t position, double sampleRate) noexcept;

/** One channel of a prepared sample resampled to 44,100 Hz with a 65-tap windowed-sinc low-pass
    interpolator (raised-cosine window of half-width 33 source samples, cutoff at the lower Nyquist
    frequency, normalised by the sum of the weights used). At 44,100 Hz it copies. */
class YamahaResampler
{
public:
    YamahaResampler(const Prepared& prepared, int channel);

    int64_t outputFrames() const noexcept { return frames44; }
    double sample(int64_t n) const;

private:
    const Prepared& prepared;
    int channel;
    double ratio;
    double cutoff;
    int64_t frames;
    int64_t frames44;
};
} // namespace quillmere
