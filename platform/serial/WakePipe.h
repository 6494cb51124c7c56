#pragma once

#include <QString>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

// The time left until `deadline` as ppoll() takes it (zero once it passed).
inline timespec timeoutUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    timespec ts{0, 0};
    if (left > std::chrono::steady_clock::duration::zero()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    return ts;
}

// A pipe whose read end an I/O thread polls beside its port, so that any
// thread can end its wait (SerialDevice::wake()).
class WakePipe
{
public:
    WakePipe()
    {
        if (::pipe(Fds) != 0) return;
        for (int fd : Fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ~WakePipe()
    {
        for (int fd : Fds)
            if (fd >= 0) ::close(fd);
    }
    WakePipe(const WakePipe &) = delete;
    WakePipe &operator=(const WakePipe &) = delete;

    // The end to poll for POLLIN.
    int fd() const { return Fds[0]; }
    void wake()
    {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(Fds[1], &c, 1);
    }
    // Waits until `port` has input (or an error), wake() is called or
    // `deadline` passes; ppoll()'s result, with the port's events in
    // `portEvents`. A wake-up is taken.
    int poll(int port, std::chrono::steady_clock::time_point deadline, short *portEvents)
    {
        pollfd fds[2] = {{port, POLLIN, 0}, {Fds[0], POLLIN, 0}};
        const timespec ts = timeoutUntil(deadline);
        const int n = ::ppoll(fds, 2, &ts, nullptr);
        if (n > 0 && (fds[1].revents & POLLIN)) empty();
        *portEvents = n > 0 ? fds[0].revents : 0;
        return n;
    }
    // Takes what wake() wrote, after the poll saw it.
    void empty()
    {
        char buf[64];
        while (::read(Fds[0], buf, sizeof buf) > 0) {
        }
    }

    // Sleeps until `deadline`, or until `port` (when given) is readable; true
    // when woken by wake() (or a signal).
    bool sleepUntil(std::chrono::steady_clock::time_point deadline, int port = -1)
    {
        pollfd fds[2] = {{Fds[0], POLLIN, 0}, {port, POLLIN, 0}};
        const timespec ts = timeoutUntil(deadline);
        const int n = ::ppoll(fds, port >= 0 ? 2 : 1, &ts, nullptr);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            empty();
            return true;
        }
        return n < 0 && errno == EINTR;
    }

private:
    int Fds[2] = {-1, -1};
};

// How a device's I/O thread waits on its descriptor (a tty, a socket), one
// rule for both: input, a hang-up or a failure, a wake-up, or the deadline.
// `inputFirst`: what came before a hang-up is still read (a socket whose peer
// closed); otherwise the hang-up wins (a hung-up tty reports itself readable
// and then reads nothing: the thread would spin on it). `failure` words a
// hang-up; a failed poll is worded from errno by `systemError`.
template <typename WaitResult, typename Failure, typename SystemError>
WaitResult waitOnDescriptor(WakePipe &wake, int fd, std::chrono::steady_clock::time_point deadline,
                            bool inputFirst, QString *error, Failure failure, SystemError systemError)
{
    short events = 0;
    const int n = wake.poll(fd, deadline, &events);
    if (n < 0) {
        if (errno == EINTR) return WaitResult::Woken;
        *error = systemError(errno);
        return WaitResult::Failed;
    }
    if (n == 0) return WaitResult::Timeout;
    const bool input = events & POLLIN;
    if (inputFirst && input) return WaitResult::Input;
    if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        *error = failure();
        return WaitResult::Failed;
    }
    return input ? WaitResult::Input : WaitResult::Woken;
}
#endif
