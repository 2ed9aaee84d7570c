/*
 * Connects the session to the JUCE audio device manager and passes device callbacks on to the
 * audio renderer. startDevice registers the session as a callback once and then calls
 * ensureAudioOutput, which tries the default devices first and then each device type's default
 * output. Any error text goes into deviceError, which audioStatus later shows. When a device
 * starts, the renderer is prepared at the device's sample rate and the worker is woken. Each
 * output block is zeroed, and at most its first two usable channels are passed to audio->render.
 */
#include "engine/session/Session.h"

#include "engine/session/SessionAudio.h"
#include "engine/session/SessionWorker.h"

#include <algorithm>

namespace quillmere
{
namespace
{
// True only when a device exists, is open, is playing and has at least one output channel active,
// so an open but stopped device, or one with only inputs, counts as no output.
bool hasActiveOutput(juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying() && ! device->getActiveOutputChannels().isZero();
}
} // namespace

bool Session::startDevice()
{
    // The flag keeps a second startDevice call from registering the same callback twice.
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

    // Asks for no inputs and two outputs, and keeps the returned error string for audioStatus.
    deviceError = deviceManager.initialiseWithDefaultDevices(0, 2);

    if (! hasActiveOutput(deviceManager))
    {
        // Fallback: for each device type, pick its default output device and stop at the first
        // type that leaves an active output.
        for (auto* type : deviceManager.getAvailableDeviceTypes())
        {
            type->scanForDevices();
            const auto names = type->getDeviceNames(false);
            const auto index = type->getDefaultDeviceIndex(false);
            // A type whose default index does not name one of its devices, such as a type with no
            // devices, is skipped.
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
    // A failure that JUCE reported without text still gets a message, so audioStatus never shows
    // an empty reason.
    if (deviceError.isEmpty())
        deviceError = "No active output device";
    return false;
}

juce::String Session::audioStatus()
{
    // callbackAdded is set only by startDevice, so before that call this status is reported
    // instead of device details.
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
    audio->prepare(sampleRate);
}

void Session::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    // A null device prepares the renderer with 0.0 as the sample rate.
    prepare(device != nullptr ? device->getCurrentSampleRate() : 0.0);
    // The worker may sleep with snapshots for the audio thread to hand back; it looks out for them
    // only while it sees the audio thread run. JUCE calls this before the first block and outside it.
    std::lock_guard lock(mutex);
    worker->wake();
}

void Session::audioDeviceStopped()
{
    audio->stopped();
}

void Session::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputChannelData,
                                               int numOutputChannels, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&)
{
    // Empty blocks return before any channel is touched.
    if (numSamples <= 0)
        return;

    // Every non-null output channel is cleared, but only the first two non-null ones are handed
    // on. A mono device therefore renders with used == 1, and channels beyond the second stay
    // silent.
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
    audio->render(pair, used, numSamples);
}
} // namespace quillmere
