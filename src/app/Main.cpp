#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere
{
namespace
{
class MainWindow final : public juce::DocumentWindow
{
public:
    MainWindow()
        : juce::DocumentWindow("Quillmere " QUILLMERE_VERSION_STRING, juce::Colour(0xff04141d),
                               juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar(true);
        setResizable(true, true);
        setResizeLimits(1280, 800, 2400, 1500);
        centreWithSize(1280, 800);
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};
} // namespace

class QuillmereApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quillmere"; }
    const juce::String getApplicationVersion() override { return QUILLMERE_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override { window = std::make_unique<MainWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<MainWindow> window;
};
} // namespace quillmere

START_JUCE_APPLICATION(quillmere::QuillmereApp)
