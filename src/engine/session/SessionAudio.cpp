#include "engine/session/Session.h"

#include <cmath>

namespace quillmere
{
namespace
{
bool hasActiveOutput(juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying() && ! device->getActiveOutputChannels().isZero();
}
} // namespace

bool Session::startDevice()
{
    if (! callbackAdded)
    {
        deviceManager.addAudioCallback(this);
        callbackAdded = true;
    }
    return ensureAudioOutput();
}

bool Session::ensureAudioOutput()
{
    if (hasActiveOutput(deviceManager))
        return true;

    deviceError = deviceManager.initialiseWithDefaultDevices(0, 2);

    if (! hasActiveOutput(deviceManager))
    {
        for (auto* type : deviceManager.getAvailableDeviceTypes())
        {
            type->scanForDevices();
            const auto names = type->getDeviceNames(false);
            const auto index = type->getDefaultDeviceIndex(false);
            if (index < 0 || index >= names.size())
                continue;
            deviceManager.setCurrentAudioDeviceType(type->getTypeName(), true);
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            deviceManager.getAudioDeviceSetup(setup);
            setup.outputDeviceName = names[index];
            setup.inputDeviceName = {};
            setup.sampleRate = 0;
            setup.bufferSize = 0;
            setup.useDefaultOutputChannels = true;
            setup.useDefaultInputChannels = false;
            deviceError = deviceManager.setAudioDeviceSetup(setup, true);
            if (hasActiveOutput(deviceManager))
                break;
        }
    }

    if (hasActiveOutput(deviceManager))
    {
        deviceError.clear();
        return true;
    }
    if (deviceError.isEmpty())
        deviceError = "No active output device";
    return false;
}

juce::String Session::audioStatus()
{
    if (! callbackAdded)
        return "Audio: offline test";
    if (hasActiveOutput(deviceManager))
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        return "Audio: " + device->getName() + " / " + juce::String(device->getCurrentSampleRate(), 0) + " Hz";
    }
    juce::String text = "Audio unavailable - open Audio Settings";
    if (deviceError.isNotEmpty())
        text << ": " << deviceError;
    return text;
}

void Session::prepare(double sampleRate)
{
    engine.deviceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    envelope.sampleRate = std::max(engine.deviceRate, 1.0);
    bind();
}

void Session::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    prepare(device != nullptr ? device->getCurrentSampleRate() : 0.0);
}

void Session::stopEngine() noexcept
{
    engine.playing = false;
    engine.declickRemaining = 0;
    engine.clickLevel = 0.0;
}

void Session::audioDeviceStopped()
{
    stopEngine();
    playing.store(false);
    loopPlaying.store(false);
}

void Session::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputChannelData,
                                               int numOutputChannels, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&)
{
    if (numSamples <= 0)
        return;

    float* pair[2] = {nullptr, nullptr};
    int used = 0;
    for (int channel = 0; channel < numOutputChannels; ++channel)
    {
        auto* output = outputChannelData[channel];
        if (output == nullptr)
            continue;
        std::fill(output, output + numSamples, 0.0f);
        if (used < 2)
            pair[used++] = output;
    }
    render(pair, used, numSamples);
}

bool Session::takeCommand(TransportCommand& next) noexcept
{
    // Fill the waiting list from the queue first, so that a stop behind a waiting command is seen.
    while (waitingCount < commandsPerBlock && commands.pop(waiting[waitingCount]))
        ++waitingCount;
    if (waitingCount == 0)
        return false;

    const auto ready = [this](const TransportCommand& c)
    { return c.kind == Audition::stop || (current != nullptr && current->revision >= c.revision); };

    if (! ready(waiting[0]))
    {
        // The head waits for its snapshot. A later stop supersedes it and everything before it, so a
        // Stop is never held up by a Play that waits for the worker (busy with a long save, say).
        int lastStop = -1;
        for (int i = 1; i < waitingCount; ++i)
            if (waiting[i].kind == Audition::stop)
                lastStop = i;
        if (lastStop < 0)
            return false;
        for (int i = lastStop; i < waitingCount; ++i)
            waiting[i - lastStop] = waiting[i];
        waitingCount -= lastStop;
    }

    next = waiting[0];
    for (int i = 1; i < waitingCount; ++i)
        waiting[i - 1] = waiting[i];
    --waitingCount;
    return true;
}

void Session::applyCommand(const TransportCommand& c) noexcept
{
    if (c.kind == Audition::noteOff)
    {
        if (noteActive && envelope.stage >= EnvelopeVoice::attackStage && envelope.stage <= EnvelopeVoice::sustainStage)
        {
            envelope.stage = EnvelopeVoice::releaseStage;
            envelope.elapsed = 0.0;
            envelope.releaseLevel = envelope.level;
        }
        return;
    }

    noteActive = c.kind == Audition::note;
    engine.pitch = noteActive ? c.pitch : 1.0;
    const auto* asset = current != nullptr && current->source ? current->source->asset.get() : nullptr;
    engine.step = asset != nullptr ? engine.pitch * asset->sampleRate / engine.deviceRate : 1.0;

    if (noteActive)
    {
        envelope.attack = c.attack;
        envelope.decay = c.decay;
        envelope.sustain = c.sustain;
        envelope.release = c.release;
        envelope.stage = EnvelopeVoice::attackStage;
        envelope.elapsed = 0.0;
        envelope.level = 0.0;
        noteGain = c.gain;
        requestedMode = Audition::playFile;
    }
    else
    {
        envelope.stage = EnvelopeVoice::finishedStage;
        envelope.level = 0.0;
        if (c.kind == Audition::toggleLoop)
            requestedMode = requestedMode == Audition::loop && engine.playing ? Audition::stop : Audition::loop;
        else if (c.kind == Audition::togglePlay)
            requestedMode = engine.playing ? Audition::stop : Audition::playFile;
        else
            requestedMode = c.kind;
    }

    if (current != nullptr)
        engine.setTempoPreview(current->tempoBpm, current->tempoOffset, current->tempoActive && ! noteActive,
                               current->gain);
    else
        engine.setTempoPreview(0.0, 0.0, false, 1.0);
    bind();
    if (requestedMode != Audition::stop)
        engine.start();
    else
        stopEngine();
}

void Session::bind() noexcept
{
    if (current == nullptr || ! current->source || ! current->source->asset)
    {
        engine.bind(nullptr, LoopModel{}, Audition::stop, CrossfadeSettings{});
        return;
    }

    const auto* asset = current->source->asset.get();
    const auto model = current->candidateActive ? current->candidateModel : current->model;
    if (current->tempoActive)
    {
        engine.bind(asset, current->tempoRange, requestedMode == Audition::stop ? Audition::stop : Audition::loop,
                    CrossfadeSettings{});
        return;
    }

    auto mode = requestedMode;
    auto fade = current->crossfade;
    if (mode == Audition::playFile)
    {
        const bool loops = (current->hasLoop || current->candidateActive) && model.writable(asset->frameCount()) &&
                           (! noteActive || current->noteLoops);
        if (loops)
            mode = Audition::playIntoLoop;
        else
            fade = CrossfadeSettings{};
    }
    engine.bind(asset, model, mode, fade);
}

void Session::render(float* const* channels, int numChannels, int numFrames) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        std::fill(channels[channel], channels[channel] + numFrames, 0.0f);

    PlaybackSnapshot* next = nullptr;
    while (retired.hasRoom() && snapshots.pop(next))
    {
        auto* previous = current;
        current = next;
        if (previous == nullptr)
        {
            bind();
            continue;
        }
        if (previous->tempoActive && ! current->tempoActive)
        {
            stopEngine();
            requestedMode = Audition::stop;
        }
        bind();
        retired.push(previous);
    }

    TransportCommand c;
    for (int applied = 0; applied < commandsPerBlock && takeCommand(c); ++applied)
        applyCommand(c);

    engine.bypass = bypass.load();
    if (current != nullptr)
        engine.setTempoPreview(current->tempoBpm, current->tempoOffset, current->tempoActive && ! noteActive,
                               current->gain);
    else
        engine.setTempoPreview(0.0, 0.0, false, 1.0);

    engine.render(channels, numChannels, numFrames);

    if (noteActive)
    {
        for (int frame = 0; frame < numFrames; ++frame)
        {
            const auto gain = envelope.next() * static_cast<float>(noteGain);
            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][frame] *= gain;
            if (envelope.stage == EnvelopeVoice::finishedStage)
                stopEngine();
        }
    }

    if (current != nullptr && current->gain != 1.0)
    {
        const auto gain = static_cast<float>(current->gain);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int frame = 0; frame < numFrames; ++frame)
                channels[channel][frame] *= gain;
    }

    playPosition.store(engine.voice.position);
    playing.store(engine.playing);
    loopPlaying.store(engine.playing && requestedMode == Audition::loop);
}
} // namespace quillmere
