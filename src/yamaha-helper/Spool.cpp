/*
 * Parses the sample spool. read loads and size-checks the whole file, and the constructor checks
 * the magic and the count. next then reads each Performance's header and its samples through
 * nextSample, and finish refuses leftover bytes. All of them share one reader that only moves
 * forward.
 */
#include "Spool.h"

#include "Container.h"

namespace native
{
Spool Spool::read(const std::string& path)
{
    return Spool(readWholeFile(
        path, 1, layout::maximumLibrarySize,
        {"Cannot open sample spool", "Library exceeds 1 GiB development limit", "Incomplete sample spool"}));
}

Spool::Spool(Bytes bytes) : reader(std::move(bytes))
{
    // At least 12 bytes: the magic and the count word.
    require(reader.size() >= wireMagicLength + 4 && reader.startsWith(spoolMagic), "Invalid spool version");
    count = reader.word();
    require(count >= 1 && count <= maximumPerformances, "Library supports 1-128 Performances");
}

SpoolPerformance Spool::next()
{
    SpoolPerformance performance;
    const auto nameLength = reader.word();
    require(nameLength >= 1 && nameLength <= nameLengthLimit, "Invalid Performance name");
    performance.name = reader.take(nameLength, "Invalid Performance name");

    // The name becomes NUL-terminated entry text: a control byte or a zero would corrupt the library's framing.
    for (const auto c : performance.name)
        require(c >= 0x20 && c <= 0x7E, "Invalid Performance name");

    const auto sampleCount = reader.word();
    // Zero samples are refused here, so every Performance that is read has at least one.
    require(sampleCount >= 1 && sampleCount <= maximumSamples, "Invalid sample count");
    performance.attack = reader.word();
    performance.decay = reader.word();
    performance.sustain = reader.word();
    performance.release = reader.word();

    performance.samples.reserve(sampleCount);

    for (std::uint32_t i = 0; i < sampleCount; ++i)
        performance.samples.push_back(nextSample());

    return performance;
}

Sample Spool::nextSample()
{
    Sample s;

    for (auto* word : {&s.root, &s.lowKey, &s.highKey, &s.lowVelocity, &s.highVelocity, &s.channels, &s.frames,
                       &s.start, &s.loopStart, &s.loopEnd, &s.loop, &s.sampleRate})
        *word = reader.word();

    // The key range must hold the root: root 60 with keys 48-72 passes, while root 40 with lowKey
    // 48 fails.
    require(s.root <= 127 && s.root >= s.lowKey && s.highKey >= s.root && s.highKey <= 127 &&
                s.highVelocity >= s.lowVelocity && s.highVelocity <= 127,
            "Invalid sample mapping");
    require((s.channels == 1 || s.channels == 2) && s.sampleRate == sampleRate && s.frames > 0 && s.start < s.frames,
            "Invalid sample audio");

    // Loop points are checked only for looping samples; otherwise they are read but left
    // unchecked.
    if (s.loop != 0)
        require(s.loopStart >= s.start && s.loopStart < s.loopEnd && s.loopEnd <= s.frames, "Invalid loop");

    // Computed in 64 bits so that a large frame count cannot wrap. For example, 1,000 stereo
    // frames give two buffers of 2,000 bytes, channel 0 first.
    const auto channelBytes = static_cast<std::uint64_t>(s.frames) * 2;

    for (std::uint32_t c = 0; c < s.channels; ++c)
        s.pcm.push_back(reader.takeBytes(channelBytes, "Truncated PCM"));

    return s;
}

void Spool::finish() const
{
    require(reader.atEnd(), "Unexpected spool data");
}
} // namespace native
