#pragma once

#include "AutoModeJobs.h"
#include "AutoModeRequest.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// A machine's restart, planned: the program goes from the block behind the
// planner's header, or it is refused (the block is not there, or the planner
// warns: a machine cannot confirm a restart a second time).
struct AutoModeRestartResult
{
    AutoModeRestartAsk ask;
    AutoModeJobs::SendStart start; // when not refused
    QString where;                 // "N84210, line 1,204,377" or "line 1,204,377"
    QString refusal;               // why nothing is sent, for the log; empty: sent
    QString replyReason;           // the same, short, for the ERROR reply program
    bool cancelled = false;
};

// Plans one restart: reads the held program once up to the block (and a few
// lines on). Any thread; `cancelled` is asked after every megabyte.
AutoModeRestartResult PlanAutoModeRestart(const AutoModeRestartAsk &ask, const std::function<bool()> &cancelled);

// The plans of one session, each on a thread of its own, so that neither the
// line nor the owner's thread waits for a large program to be read; each
// result comes back by planned() on the owner's thread. A plan given up
// (cancel(), or the object destroyed) is not waited for: its thread reads
// one more megabyte at most and ends, touching nothing of the owner's.
class AutoModeRestartPlans : public QObject
{
    Q_OBJECT
public:
    explicit AutoModeRestartPlans(QObject *parent = nullptr);
    ~AutoModeRestartPlans() override;

    // At most this many at once (one for each machine of a wireless line);
    // start() refuses more.
    static constexpr int Limit = 8;
    bool start(const AutoModeRestartAsk &ask);
    int running() const { return int(Pending.size()); }
    // Gives every plan under way up; returns what they were for.
    QList<AutoModeRestartAsk> cancel();

Q_SIGNALS:
    void planned(const AutoModeRestartResult &result);

private:
    struct Mailbox
    {
        std::mutex Mutex;
        AutoModeRestartPlans *Owner = nullptr; // null once given up
        std::atomic<bool> Cancelled{false};
    };
    void deliver(quint64 id, const AutoModeRestartResult &result);

    std::shared_ptr<Mailbox> Box;
    std::map<quint64, AutoModeRestartAsk> Pending;
    quint64 Next = 0;
};
