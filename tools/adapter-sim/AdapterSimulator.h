#pragma once

#include "AdapterState.h"
#include "SerialLink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The radio side of a simulated adapter: the peers (machines behind their own
// adapters) that its data mode talks to. The adapter hands them what it is
// sent; what they send comes back through AdapterSimulator::fromPeer().
// Simulated machines plug in here.
class AdapterPeers
{
public:
    virtual ~AdapterPeers() = default;
    // Bytes the adapter took from its serial line in data mode, sent over the
    // radio to the peers whose bits are set in `peerMask` (bit i: peer i).
    // Called on the link's I/O thread, with no lock of the adapter held.
    virtual void transmit(const QByteArray &bytes, int peerMask) = 0;
};

// A simulated wireless RS232 adapter on the far end of a serial line, run as
// the source of a SerialLink (every call but fromPeer() and state() on the
// link's I/O thread; tests call them directly with times of their own).
//
// Data mode (the start): bytes from the line go to the peers; "+++" (three in
// a row, no pause needed) switches to command mode and is answered with the
// prompt alone. A "+" or "++" that turns out not to be the escape goes to the
// peers with what follows it, or after a second of quiet.
//
// Command mode: every byte is echoed, CR as CR LF; CR ends a command line,
// which is answered with text lines ended by CR LF and then the prompt
// "MORVEIL>" (no line end after it). An empty line is answered with the prompt
// alone; "EX" with its echo only: the adapter is back in data mode.
class AdapterSimulator : public QObject, public SerialSource
{
    Q_OBJECT
public:
    struct Config
    {
        bool silent = false;                      // answers nothing at all (a line at the wrong speed)
        bool startInCommandMode = false;          // as left by an interrupted command sequence
        std::chrono::milliseconds answerDelay{0}; // before each answer (the echo is immediate)
        // The quiet line before each radio packet it passes on (the radio's
        // own time for a packet); zero runs packets together.
        std::chrono::milliseconds packetGap{50};
        // Changes the answer to SHOW before it goes out (its 26 lines): an
        // adapter that shows a value in a form of its own ("(none)").
        std::function<void(QStringList &lines)> editShow;
    };

    static const char *const Prompt;
    static const char *const Ok;
    static const char *const UnknownCommand;
    static const char *const BadValue;
    static const char *const LineTooLong;
    static constexpr int LineLimit = 256;

    explicit AdapterSimulator(const AdapterState &state, const Config &config, QObject *parent = nullptr);
    explicit AdapterSimulator(const AdapterState &state = AdapterState()) : AdapterSimulator(state, Config())
    {
    }

    // Not owned; null (the default): what the line sends in data mode is dropped.
    void setPeers(AdapterPeers *peers);
    // Woken when a peer's data waits for the line.
    void setWaker(std::shared_ptr<SerialWake> waker);
    // Changes the wait before each answer from now on (an adapter that turns
    // slow, or one busy with its radio). Any thread.
    void setAnswerDelay(std::chrono::milliseconds delay);

    // Any thread.
    AdapterState state() const;
    bool inCommandMode() const;
    // Data from peer `peer` (0 to 7) for the serial line, one radio packet,
    // with the peer's four address bytes in front while show-address is on,
    // after a quiet line of the packet gap. Held while the adapter is in
    // command mode and passed on when it is back in data mode. The radio
    // hears only the peers that the peer mask enables: a packet of a peer
    // whose bit is off is dropped (false).
    bool fromPeer(int peer, const QByteArray &bytes);
    // Radio packets that wait for the line (held in command mode included).
    int packetsWaiting() const;

    // SerialSource.
    void received(const QByteArray &bytes, Clock::time_point now) override;
    Clock::time_point service(Clock::time_point now, const SerialLineState &line) override;
    std::optional<char> next(Clock::time_point now, const SerialLineState &line) override;
    void written(char c, Clock::time_point now) override;

Q_SIGNALS:
    // A setting was changed by a command (the owner saves the state).
    void settingsChanged();
    // A command line was answered: the line, and the answer's text line (empty
    // for SHOW, EX and the empty line). Also on entering command mode ("+++").
    void commandAnswered(const QString &line, const QString &answer);

private:
    struct Chunk
    {
        QByteArray bytes;
        Clock::time_point notBefore;
        bool packet = false; // a radio packet: the line is quiet for the packet gap before it
    };
    struct Events
    {
        QByteArray toPeers;
        int peerMask = 0;
        bool changed = false;
        QList<std::pair<QString, QString>> answered;
    };
    void output(const QByteArray &bytes, Clock::time_point notBefore, bool packet = false);
    bool waitsForGap(Clock::time_point now) const;
    void dataByte(char b, Clock::time_point now, Events &events);
    void commandByte(char b, Clock::time_point now, Events &events);
    QByteArray answer(const QString &line, Events &events);
    void flushPluses(Events &events);
    void emitEvents(const Events &events);

    const Config Cfg;
    AdapterPeers *Peers = nullptr;
    std::shared_ptr<SerialWake> Waker;

    mutable std::mutex Mutex;
    AdapterState State;
    std::chrono::milliseconds AnswerDelay;
    bool CommandMode = false;
    QByteArray Line;
    bool LineOverflow = false;
    int Pluses = 0; // "+" held back in data mode: maybe the escape
    Clock::time_point PlusSince{};
    std::deque<Chunk> Output;
    qsizetype OutputPos = 0;
    Clock::time_point LastByteAt = Clock::time_point::min(); // the last byte handed to the line
    std::deque<QByteArray> HeldFromPeers;                    // packets that came in command mode
};
