#pragma once

#include <QtGlobal>

#if defined(Q_OS_UNIX)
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

private:
    int Fds[2] = {-1, -1};
};
#endif
