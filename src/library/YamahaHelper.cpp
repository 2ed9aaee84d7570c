/*
 * Locates the QuillmereYamaha helper program relative to the running executable and runs it to
 * completion through HelperProcess. Every outcome other than a clean zero exit becomes a
 * std::runtime_error. yamahaHelper tries two fixed places in order, and yamahaProcess resolves the
 * helper before handing off to yamahaProcessWith, which converts the arguments and checks the
 * result.
 */
#include "library/YamahaHelper.h"

#include "library/HelperProcess.h"

#include <stdexcept>

namespace quillmere
{
namespace
{
constexpr auto helperName = "QuillmereYamaha";
// HelperProcess checks the child every 20 ms for completion and for cancel, and kills it after
// 300000 ms, which is five minutes.
constexpr auto pollInterval = std::chrono::milliseconds(20);
constexpr auto timeLimit = std::chrono::milliseconds(300000);

juce::File executable()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}
} // namespace

juce::File yamahaHelperInHelpersFolder()
{
    // For an executable at /X/Contents/MacOS/app this gives /X/Contents/Helpers/QuillmereYamaha: a
    // sibling of the executable's folder, not of the executable.
    return executable().getParentDirectory().getSiblingFile("Helpers").getChildFile(helperName);
}

juce::File yamahaHelperBesideExecutable()
{
    return executable().getSiblingFile(helperName);
}

juce::File yamahaHelper()
{
    // The Helpers folder wins whenever both copies exist.
    if (const auto helper = yamahaHelperInHelpersFolder(); helper.existsAsFile())
        return helper;
    if (const auto helper = yamahaHelperBesideExecutable(); helper.existsAsFile())
        return helper;
    throw std::runtime_error("Yamaha helper is missing from this build.");
}

void yamahaProcess(const juce::StringArray& arguments, const std::atomic<bool>* cancel)
{
    yamahaProcessWith(yamahaHelper(), arguments, cancel);
}

void yamahaProcessWith(const juce::File& helper, const juce::StringArray& arguments, const std::atomic<bool>* cancel)
{
    // Checked again here because callers may pass any file, not only one that yamahaHelper found.
    if (! helper.existsAsFile())
        throw std::runtime_error("Yamaha helper is missing from this build.");
    std::vector<std::string> args;
    for (const auto& argument : arguments)
        args.push_back(argument.toStdString());

    const auto result = HelperProcess::run(helper.getFullPathName().toStdString(), args, cancel, pollInterval,
                                           timeLimit, "Cannot start Yamaha helper");
    // A cancel and a reached time limit both end here with one message and without the helper's
    // output.
    if (result.ending != HelperProcess::Ending::exited)
        throw std::runtime_error("Yamaha operation cancelled or timed out");
    if (result.exitCode != 0)
        throw std::runtime_error("Yamaha: " + result.output);
}
} // namespace quillmere
