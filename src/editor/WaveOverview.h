#pragma once

#include "editor/PeakLevels.h"
#include "engine/session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace quillmere
{
/** The thin strip under the waveform: the peak envelope of the displayed range of the file and a frame
    around the part the waveform shows. A press or drag centres that part on the pointer (when zoomed in).

    Keeps no document state: every paint and press starts from a fresh Session::view(). The 1,024 bins
    are computed once per file and range from the engine's overview levels. Message thread only. */
class WaveOverview final : public juce::Component
{
public:
    explicit WaveOverview(Session& session);
    ~WaveOverview() override;

    /** The same switch as the waveform's, written together with it: show the whole recording. */
    bool showFullRecording = false;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

private:
    Session& session;
    // Bins of the last paint, kept while file and range stay the same. The file is held weakly, so a
    // closed file's audio is freed at once.
    std::weak_ptr<const AudioFileModel> binSource;
    int64_t binLow = -1;
    int64_t binHigh = -1;
    std::array<float, overviewBinCount> bins{};
};
} // namespace quillmere
