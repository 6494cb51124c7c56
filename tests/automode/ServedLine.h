#pragma once

#include "AutoModeSession.h"

#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

// One port setting served by a session on a thread of its own, as corvel-cli
// serve serves it (tests and benchmarks run several in one process).
class ServedLine : public QThread
{
public:
    // `setup` is called on the session's thread before it starts (a device
    // factory, shorter times).
    explicit ServedLine(const QStringList &setting, std::function<void(AutoModeSession &)> setup = {})
        : Setting(setting), Setup(std::move(setup))
    {
    }
    ~ServedLine() override { finish(); }
    // Waits until the port is open (empty) or could not be (the reason).
    QString started()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [&] { return Done; });
        return Error;
    }
    // The session stops on its own thread, then the thread ends.
    void finish()
    {
        if (Session && isRunning())
            QMetaObject::invokeMethod(
                Session,
                [this] {
                    Session->stop();
                    quit();
                },
                Qt::QueuedConnection);
        wait();
    }

protected:
    void run() override
    {
        AutoModeSession session;
        if (Setup) Setup(session);
        QString error;
        const bool open = session.start(Setting, &error);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Session = open ? &session : nullptr;
            Error = open ? QString() : (error.isEmpty() ? QStringLiteral("not opened") : error);
            Done = true;
            Changed.notify_all();
        }
        if (open) exec();
    }

private:
    const QStringList Setting;
    const std::function<void(AutoModeSession &)> Setup;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Done = false;
    QString Error;
    AutoModeSession *Session = nullptr;
};
