/*
 * Starts a program with posix_spawn, sends its stdout and stderr into one pipe, and reads that
 * pipe while it checks the child for exit, cancellation and a time limit. drain empties the
 * non-blocking read end into the result, keeping at most outputLimit bytes, and reports when the
 * writing side has closed. statusOf turns a wait status into an exit code. Every return after a
 * successful spawn has first reaped the child with waitpid.
 */
#include "library/HelperProcess.h"

#include "engine/io/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

// The parent's environment, which the child receives unchanged.
extern char** environ;

namespace quillmere
{
namespace
{
struct Pipe
{
    // The read end stays in the parent; the write end is only needed until the child has its
    // copies.
    FileDescriptor read;
    FileDescriptor write;
};

// Reads what the pipe holds now; false once the writing side has closed.
bool drain(int fd, std::string& output)
{
    char buffer[16384];
    for (;;)
    {
        const auto count = readRetrying(fd, buffer, sizeof buffer);
        if (count > 0)
        {
            // Once the limit is reached, room is 0: reads go on so the child never blocks on a
            // full pipe, but the bytes are dropped.
            const auto room = HelperProcess::outputLimit - std::min(output.size(), HelperProcess::outputLimit);
            output.append(buffer, std::min(static_cast<size_t>(count), room));
            continue;
        }
        if (count == 0)
            return false;
        // A non-blocking read with nothing pending ends this pass with the pipe still open. Any
        // other error is treated like end of file.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

int statusOf(int status)
{
    // A child ended by a signal has no exit status and reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

HelperProcess::Result HelperProcess::run(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments, const std::atomic<bool>* cancel,
                                         std::chrono::milliseconds pollInterval,
                                         std::optional<std::chrono::milliseconds> timeLimit,
                                         const std::string& startFailure)
{
    Pipe pipe;
    int ends[2];
    // O_CLOEXEC keeps both original ends out of the child. Only the dup2 copies on descriptors 1
    // and 2 survive exec, because a dup2 target does not carry close-on-exec.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(startFailure);
    pipe.read = FileDescriptor(ends[0]);
    pipe.write = FileDescriptor(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr share one write end, so their output arrives interleaved in the one
    // string.
    posix_spawn_file_actions_adddup2(&actions, pipe.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe.write.get(), STDERR_FILENO);
    // Standard input reads /dev/null, so a helper that reads input gets end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // posix_spawn takes a null-terminated array of mutable char pointers. argv owns the strings
    // and must outlive the call.
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    pid_t pid = -1;
    const auto spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(startFailure);
    // Closing the parent's write end lets reads return 0 once the child has closed its copies;
    // otherwise the pipe would never report closed. The next line makes reads non-blocking, so
    // drain returns when the pipe is empty.
    pipe.write.close();
    ::fcntl(pipe.read.get(), F_SETFL, ::fcntl(pipe.read.get(), F_GETFL) | O_NONBLOCK);

    Result result;
    const auto started = std::chrono::steady_clock::now();
    bool open = true;
    for (;;)
    {
        int status = 0;
        // WNOHANG only looks for an exit, so output and cancellation keep being served while the
        // child runs.
        const auto ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
        {
            // Whatever the child wrote just before it ended is still in the pipe.
            while (open)
            {
                pollfd watch{pipe.read.get(), POLLIN, 0};
                // A zero timeout: draining stops as soon as nothing is pending, without waiting
                // for more.
                if (::poll(&watch, 1, 0) <= 0)
                    break;
                open = drain(pipe.read.get(), result.output);
            }
            result.exitCode = statusOf(status);
            return result;
        }

        const bool cancelled = cancel != nullptr && cancel->load(std::memory_order_acquire);
        // Measured on the steady clock from just after the spawn, so changes to the wall clock do
        // not move the limit.
        const bool late = timeLimit && std::chrono::steady_clock::now() - started > *timeLimit;
        if (cancelled || late)
        {
            ::kill(pid, SIGKILL);
            // Reaping after SIGKILL leaves no zombie. The output read so far stays in the result,
            // and exitCode stays -1.
            retryInterrupted([&] { return ::waitpid(pid, &status, 0); });
            result.ending = cancelled ? Ending::cancelled : Ending::timedOut;
            return result;
        }

        // A closed pipe would make poll return at once on every pass, so the loop sleeps instead
        // to avoid spinning.
        if (open)
        {
            pollfd watch{pipe.read.get(), POLLIN, 0};
            // Waiting up to pollInterval here also paces the loop. Exit, cancel and time are
            // rechecked about once per interval, or sooner when output arrives.
            if (::poll(&watch, 1, static_cast<int>(pollInterval.count())) > 0)
                open = drain(pipe.read.get(), result.output);
        }
        else
        {
            ::usleep(static_cast<useconds_t>(pollInterval.count() * 1000));
        }
    }
}
} // namespace quillmere
