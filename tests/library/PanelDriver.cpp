/*
 * Implements helpers that drive the library panel from a test on the message thread. pump and
 * pumpUntil run the JUCE dispatch loop, and the alert helpers find the modal AlertWindow, read its
 * message and dismiss it. ScriptedUser replaces the panel's file-chooser and popup-menu callbacks
 * with scripted answers, and Gate holds a worker job until the test opens it. clickRow sends
 * synthesised mouse events to a list row.
 */
#include "PanelDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace quillmere::test
{
void pump(std::chrono::milliseconds time)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(time.count()));
}

bool haveDisplay()
{
    // Checks only that DISPLAY is set, not that a server answers.
    return std::getenv("DISPLAY") != nullptr;
}

juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

juce::AlertWindow* awaitAlert()
{
    // Gives up after ten seconds and then returns whatever alert is modal, null if none.
    pumpUntil([] { return modalAlert() != nullptr; }, std::chrono::seconds(10));
    return modalAlert();
}

juce::String messageOf(const juce::AlertWindow& alert)
{
    // The window keeps its title and message in a label for screen readers: "title. message".
    for (auto* child : alert.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->getText().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
    return {};
}

void answerAlert(juce::AlertWindow& alert, int result)
{
    alert.exitModalState(result);
    // Waits until another component, or none, is modal, so the alert's callback has run; pump then
    // lets the calls it posted run.
    pumpUntil([&] { return modalAlert() != &alert; }, std::chrono::seconds(10));
    pump();
}

ScriptedUser::ScriptedUser(QuillLibraryPanel& panel)
{
    // Every request is recorded in order, so tests can check titles and start files afterwards.
    panel.chooseFile = [this](const LibraryFileRequest& request, QuillLibraryPanel::FileAnswer answer)
    {
        requests.push_back(request);
        juce::File file;
        // With the queue empty, a default juce::File answers, which stands for a cancelled
        // chooser.
        if (! files.empty())
        {
            file = files.front();
            files.pop_front();
        }
        answer(file);
    };
    // The menu's texts are recorded before answering, so a test can inspect the last menu offered.
    panel.chooseMenuItem = [this](const juce::PopupMenu& menu, juce::Component&, std::function<void(int)> answer)
    {
        menuTexts.clear();
        for (juce::PopupMenu::MenuItemIterator item(menu); item.next();)
            menuTexts.push_back(item.getItem().text);
        answer(menuItem);
    };
}

void Gate::pass()
{
    entered = true;
    // Sleeps in 1 ms steps on the worker thread until the test sets open from the message thread.
    while (! open)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QuillLibraryPanel::Job Gate::job()
{
    // Captures this, so the Gate must outlive every job made from it.
    return [this](QuillLibrary&) { pass(); };
}

void clickRow(juce::ListBox& list, int row, int x, int clicks, juce::ModifierKeys mods)
{
    const auto area = list.getRowPosition(row, true);
    // Hit-tests at the row's centre line to reach the row component, not the list itself.
    auto* rowComponent = list.getComponentAt(area.getX() + x, area.getCentreY());
    ASSERT_NE(rowComponent, nullptr);
    ASSERT_NE(rowComponent, &list);
    // The event position is local to the row component: x pixels in, half the row's height down.
    const juce::Point<float> at(static_cast<float>(x), static_cast<float>(area.getHeight() / 2));
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&](int count, juce::ModifierKeys keys)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, keys, 0.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, rowComponent, rowComponent, now, at, now, count, false);
    };
    // A mouse-up still carries the button it releases.
    const auto buttons = mods.isAnyMouseButtonDown() ? mods : mods.withFlags(juce::ModifierKeys::leftButtonModifier);
    for (int click = 1; click <= clicks; ++click)
    {
        rowComponent->mouseDown(event(click, buttons));
        rowComponent->mouseUp(event(click, buttons));
        // The click number is passed as the count, so the second click's events carry a count of
        // 2.
        if (click == 2)
            rowComponent->mouseDoubleClick(event(click, buttons));
    }
}

std::vector<juce::String> rowNames(juce::ListBox& list)
{
    std::vector<juce::String> names;
    auto* model = list.getModel();
    // Uses the model's accessible names, not painted text.
    for (int row = 0; row < model->getNumRows(); ++row)
        names.push_back(model->getNameForRow(row));
    return names;
}
} // namespace quillmere::test
