#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillmere
{
namespace
{
using Clock = std::chrono::steady_clock;

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0; // windows may come and go while we look at them
}

/** The top-level window of process pid titled title, if there is one now. */
std::optional<Window> findWindow(Display* display, pid_t pid, const std::string& title)
{
    const auto pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return std::nullopt;

    std::optional<Window> found;
    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success)
            continue;
        const auto owner =
            items == 1 && data != nullptr ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) : 0;
        if (data != nullptr)
            XFree(data);
        if (owner != pid)
            continue;

        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr)
        {
            if (title == reinterpret_cast<const char*>(name.value))
                found = children[i];
            XFree(name.value);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

/** The window manager's close request, as a title bar's close button sends it. */
void askToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

/** The exit status once the process ended, or nothing while it still runs. */
std::optional<int> exitStatus(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/** What a watch on a folder saw opened since it was last asked: the folder itself (as a listing opens
    it), and the files in it by name. */
struct Opened
{
    bool folder = false;
    std::vector<std::string> files;
};

/** Closes its file descriptor when the test ends, whatever failed. */
struct Descriptor
{
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }

    const int fd;
};

/** Reads the open events waiting on an inotify descriptor made non-blocking. */
Opened openedSince(int watch)
{
    Opened opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length = 0; (length = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) != 0 && event->len == 0)
                opened.folder = true;
            else if ((event->mask & IN_OPEN) != 0)
                opened.files.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return opened;
}

/** Kills and reaps the program if it still runs when the test ends, whatever failed. */
struct Reaper
{
    pid_t pid;

    ~Reaper()
    {
        if (waitpid(pid, nullptr, WNOHANG) == 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(ProgramTest, OpensASampleFromItsCommandLineStaysUpAndQuitsWhenItsWindowIsClosed)
{
    const auto* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == '\0')
        GTEST_SKIP() << "needs a display; scripts/test runs the suite under xvfb-run";

    test::TempFolder folder;
    const auto sample = synth::writeWav(folder / "tone sample.wav", {synth::sine(48000.0, 440.0, 48000)}, 48000.0, 16,
                                        {{12000, 36000}});
    const std::string program = QUILLMERE_BIN_DIR "/Quillmere";

    // The sample opens when the program reads it and its editor then shows it: the editor's folder
    // browser follows the loaded file, so the sample's folder is listed only once the editor holds it.
    const Descriptor watch{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    ASSERT_GE(watch.fd, 0);
    ASSERT_GE(::inotify_add_watch(watch.fd, folder.path().c_str(), IN_OPEN), 0);

    XSetErrorHandler(ignoreXErrors);
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(XOpenDisplay(nullptr), XCloseDisplay);
    auto* display = connection.get();
    ASSERT_NE(display, nullptr);
    // A window manager makes these atoms; a bare X server has none until someone asks. The program only
    // takes part in the close protocol when they exist as it starts, as they always do on a desktop.
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSync(display, False);

    const auto pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        execl(program.c_str(), "Quillmere", sample.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const Reaper reaper{pid};

    // Without a sound card the start must neither hang nor fail: the window appears.
    std::optional<Window> window;
    std::optional<int> ended;
    for (const auto deadline = Clock::now() + std::chrono::seconds(30); ! window && ! ended && Clock::now() < deadline;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = findWindow(display, pid, "Quillmere 0.9.24");
        ended = exitStatus(pid);
    }
    EXPECT_FALSE(ended) << "the program ended with status " << *ended << " before showing its window";

    if (window)
    {
        Opened opened;
        for (const auto deadline = Clock::now() + std::chrono::seconds(20); ! opened.folder && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto more = openedSince(watch.fd);
            opened.folder = opened.folder || more.folder;
            opened.files.insert(opened.files.end(), more.files.begin(), more.files.end());
        }
        EXPECT_NE(std::find(opened.files.begin(), opened.files.end(), "tone sample.wav"), opened.files.end())
            << "the program never read the sample";
        EXPECT_TRUE(opened.folder) << "the editor never showed the sample";

        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ended = exitStatus(pid);
        EXPECT_FALSE(ended) << "the program did not stay up";

        // The window is looked up again: the framework may have replaced it while setting it up.
        window = findWindow(display, pid, "Quillmere 0.9.24");
        ASSERT_TRUE(window) << "the window went away";

        // Nothing is unsaved and nothing runs: closing the window quits at once.
        askToClose(display, *window);
        for (const auto deadline = Clock::now() + std::chrono::seconds(30); ! ended && Clock::now() < deadline;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = exitStatus(pid);
        }
        ASSERT_TRUE(ended) << "the program did not quit when its window was closed";
        EXPECT_EQ(*ended, 0);
    }
    else
    {
        ADD_FAILURE() << "no window titled \"Quillmere 0.9.24\" appeared";
    }
}
} // namespace
} // namespace quillmere
