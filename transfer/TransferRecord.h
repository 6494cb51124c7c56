#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>
#include <optional>

// One transfer of a program, as the history keeps it: what moved, where, when
// and how it ended. Every place that moves a program makes one when the
// transfer ends and hands it to TransferRecorder::submit(), which costs the
// caller's thread an append to a queue and nothing more.
enum class TransferDirection
{
    Send,   // PC -> machine (a send window, corvel-cli send, an auto-mode read)
    Receive // machine -> PC (a receive window, corvel-cli receive, an auto-mode save)
};

enum class TransferResult
{
    Complete,  // the whole program went (or was stored)
    Partial,   // a receive that stopped early: what arrived was kept
    Refused,   // not moved: the file or the request was not allowed (changed since shown, outside the folders)
    Failed,    // the file, the disk or the line failed
    Cancelled  // the operator (or a hold limit) stopped it
};

// "send", "receive"; "complete", "partial", "refused", "failed", "cancelled".
QString TransferDirectionName(TransferDirection direction);
std::optional<TransferDirection> TransferDirectionFromName(const QString &name);
QString TransferResultName(TransferResult result);
std::optional<TransferResult> TransferResultFromName(const QString &name);

// Where a transfer ran: the port setting, its port, and on a Wireless line the
// machine's peer (index 0 .. 7 and its address).
struct TransferPlace
{
    QString portSetting;
    QString port;
    int peer = -1;
    QString peerAddress;
    // The port setting's ten fields.
    static TransferPlace fromFields(const QStringList &fields);
};

struct TransferRecord
{
    QString id;            // unique; filled by submit(): a record is stored once however often it is written
    qint64 startMs = 0;    // UTC, ms since 1970
    qint64 endMs = 0;      // UTC, ms since 1970
    QString workstation;   // host name; filled by submit() when empty
    TransferPlace place;
    TransferDirection direction = TransferDirection::Send;
    QString path;          // the program's file
    qint64 bytes = 0;      // the program's bytes that went (send) or were stored (receive)
    QString sha256;        // of those bytes, lowercase hex; empty when none
    TransferResult result = TransferResult::Complete;
    QString reason;        // why it was not complete; empty when it was
    QString restartBlock;  // a send from a block in mid-program: where it started; empty when none

    // The machine: the port setting's name, and on a Wireless line its device ("VMC Device[2]").
    QString machine() const;
    // The program's file name.
    QString program() const;
};

// Receives finished transfers; record() is called on the thread that moved
// the program and must cost it no more than an append to a queue.
class TransferRecorder
{
public:
    virtual ~TransferRecorder() = default;
    virtual void record(const TransferRecord &record) = 0;

    // The program's recorder (none: nothing is recorded). Set once by the
    // program before any transfer, or by a test.
    static TransferRecorder *global();
    static void setGlobal(TransferRecorder *recorder);
    // Gives `record` an id and the workstation when it has none and hands it
    // to the program's recorder (nothing when there is none).
    static void submit(TransferRecord record);
    // Milliseconds since 1970, UTC.
    static qint64 nowMs();
};

// SHA-256 of bytes as they pass, piece by piece.
class RunningSha256
{
public:
    void add(const char *data, qsizetype size)
    {
        if (size > 0) Hash.addData(QByteArrayView(data, size));
    }
    void add(QByteArrayView bytes) { add(bytes.data(), bytes.size()); }
    void reset() { Hash.reset(); }
    // The hash of everything added so far (more may be added after).
    QString hex() const { return QString::fromLatin1(Hash.result().toHex()); }

private:
    QCryptographicHash Hash{QCryptographicHash::Sha256};
};
