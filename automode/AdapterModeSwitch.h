#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>
#include <atomic>

// Where what the adapter sends belongs while its port changes between data
// mode (the machines' data, for the receive side) and the adapter's command
// mode (answers, for the job's capture). The worker says what it is about to
// write; the adapter's own answers say when the switch took place:
// - after "+++" the adapter still passes on what it had for the line, then
//   answers with its prompt: everything before the prompt is data;
// - after "EX" it echoes the command and then passes the machines' data on
//   again: the echo is the adapter's, and everything else is data (an adapter
//   that never took the escape passes the machines' packets on meanwhile).
// So no byte a machine sent ends up in the capture, and no answer of the
// adapter in a program. escape(), leave() and toData() are called from the
// worker's thread (and the owner's), split() on the owner's thread only.
class AdapterModeSwitch
{
public:
    // "+++" is about to go out: data until the prompt answers it.
    void escape() { Mode.store(Escaping); }
    // "EX" is about to go out: its echo is the adapter's.
    void leave() { Mode.store(Leaving); }
    // Data mode, whatever came (the sequence ended, or was given up).
    void toData() { Mode.store(Data); }
    // True while received bytes go to the capture.
    bool commandMode() const;

    struct Piece
    {
        bool command = false;
        QByteArray bytes;
        // Index of bytes[0] in what split() was given; -1 when the piece
        // begins with bytes held back from an earlier call.
        qsizetype origin = -1;
    };
    // Received bytes, in order, cut where the mode changes. Bytes that may be
    // the start of the prompt wait for the rest (or for the mode to change).
    QList<Piece> split(const QByteArray &bytes);

    static const QByteArray Prompt;
    static const QByteArray EchoOfEx;

private:
    enum State
    {
        Data,
        Escaping, // "+++" written: data until the prompt
        Command,
        Leaving // "EX" written: the adapter's until its echo
    };
    void add(QList<Piece> &pieces, bool command, char byte, qsizetype origin) const;

    std::atomic<int> Mode{Data};
    QByteArray Held;             // maybe the start of the prompt or of the echo
    int HeldIn = Data;           // the mode that held it
    QVector<qsizetype> HeldFrom; // where each held byte stood in what split() was given (-1: earlier)
};
