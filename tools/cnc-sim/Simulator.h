#pragma once

#include "SerialLink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <mutex>

// A simulated machine controller on the far end of a serial line, run as the
// source of a SerialLink (so everything happens on the link's I/O thread).
//
// Receiving, it models the controller's buffer: every program character adds
// one, the controller executes `rate` characters a second; at the XOFF level it
// sends DC3, back at the XON level DC1. It checks the framing, keeps what it
// received and measures: characters after its DC3, overflow, rate.
// Punching, it sends a program framed by DC2 ... DC4, in ISO or EIA code, at
// the line's character rate (the link paces it).
class Simulator : public QObject, public SerialSource
{
    Q_OBJECT
public:
    struct Config
    {
        int buffer = 256;
        int xoffLevel = 192;
        int xonLevel = 64;
        double rate = 480;         // characters executed per second
        bool request = false;      // send DC1 when ready for a program
        int requestEveryMs = 1000; // repeat that DC1 while waiting
        int programs = 1;          // end after this many programs (0: never)
        QByteArray punch;          // program to punch (empty: none)
        bool eia = false;          // punch in EIA RS-244 code
        int punchDelayMs = 500;    // before the first punch
        int punchEveryMs = 0;      // punch again after this long (0: once)
        bool demo = false;         // punch only when the line has been quiet
    };

    struct Stats
    {
        qint64 received = 0;
        qint64 programChars = 0;
        int programs = 0;
        QString framing = QStringLiteral("ok");
        qint64 maxAfterXoff = 0;
        int xoffCount = 0;
        bool overflow = false;
        double maxLevel = 0;
        double activeSeconds = 0; // first to last program character, less the time held
        double heldSeconds = 0;
        qint64 punched = 0;
        int punchedPrograms = 0;
        qint64 eiaUnmapped = 0;
    };

    Simulator(const Config &config, QObject *parent = nullptr);

    // Everything received, as it came (after the link has been closed).
    QByteArray receivedBytes() const;
    Stats stats() const;
    // Programs completed since the last call (framing stripped), for the demo.
    QList<QByteArray> takePrograms();

    void attached(const SerialLineState &line) override;
    void received(const QByteArray &bytes, Clock::time_point now) override;
    Clock::time_point service(Clock::time_point now, const SerialLineState &line) override;
    std::optional<char> next(Clock::time_point now, const SerialLineState &line) override;
    void written(char c, Clock::time_point now) override;

Q_SIGNALS:
    void programReceived();
    void punchFinished();
    void done();

private:
    void drain(Clock::time_point now);
    QByteArray encodePunch();

    Config Cfg;
    mutable std::mutex Mutex;
    Stats S;
    QByteArray All;
    QList<QByteArray> Completed;

    // I/O thread only.
    Clock::time_point Start{};
    double Level = 0;
    Clock::time_point LastDrain{};
    bool InProgram = false;
    QByteArray Current;
    bool XoffSent = false;
    bool WantXoff = false;
    bool WantXon = false;
    qint64 AfterXoff = 0;
    Clock::time_point HeldSince{};
    bool HaveFirst = false;
    Clock::time_point FirstChar{}, LastChar{};
    double HeldInProgram = 0;
    Clock::time_point LastInput{};
    Clock::time_point NextRequest{};
    bool WantRequest = false;
    QByteArray Punch;
    qsizetype PunchPos = -1;
    Clock::time_point NextPunch = Clock::time_point::max();
    bool Finished = false;
};
