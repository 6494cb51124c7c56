/*
 * Turns directions and results into the lowercase names the history stores and back again, and
 * derives a record's machine and program names. The program's recorder sits behind an atomic
 * pointer. submit() fills in a missing id, workstation and times before it hands the record on,
 * and drops it when no recorder is set.
 */
#include "TransferRecord.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>
#include <atomic>

namespace {
// Atomic, so that setGlobal and a submit on a transfer thread each see a whole pointer.
std::atomic<TransferRecorder *> Global{nullptr};
} // namespace

QString TransferDirectionName(TransferDirection direction)
{
    return direction == TransferDirection::Send ? QStringLiteral("send") : QStringLiteral("receive");
}

std::optional<TransferDirection> TransferDirectionFromName(const QString &name)
{
    if (name == QLatin1String("send")) return TransferDirection::Send;
    if (name == QLatin1String("receive")) return TransferDirection::Receive;
    return std::nullopt;
}

QString TransferResultName(TransferResult result)
{
    switch (result) {
    case TransferResult::Complete:
        return QStringLiteral("complete");
    case TransferResult::Partial:
        return QStringLiteral("partial");
    case TransferResult::Refused:
        return QStringLiteral("refused");
    case TransferResult::Failed:
        return QStringLiteral("failed");
    case TransferResult::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the listed ones, which gets an empty name.
    return QString();
}

std::optional<TransferResult> TransferResultFromName(const QString &name)
{
    // The reverse lookup goes through TransferResultName, so each name is written only once; an
    // unknown name gives nullopt.
    for (TransferResult r : {TransferResult::Complete, TransferResult::Partial, TransferResult::Refused,
                             TransferResult::Failed, TransferResult::Cancelled})
        if (name == TransferResultName(r)) return r;
    return std::nullopt;
}

TransferPlace TransferPlace::fromFields(const QStringList &fields)
{
    TransferPlace place;
    // value() gives an empty string when the list is shorter.
    place.portSetting = fields.value(0);
    place.port = fields.value(1);
    return place;
}

QString TransferRecord::machine() const
{
    // A negative peer means no Wireless device: "VMC" stays "VMC", and with peer 2 it becomes "VMC
    // Device[2]".
    if (place.peer < 0) return place.portSetting;
    return QStringLiteral("%1 Device[%2]").arg(place.portSetting).arg(place.peer);
}

QString TransferRecord::program() const
{
    return QFileInfo(path).fileName();
}

TransferRecorder *TransferRecorder::global()
{
    return Global.load();
}

void TransferRecorder::setGlobal(TransferRecorder *recorder)
{
    Global.store(recorder);
}

qint64 TransferRecorder::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void TransferRecorder::submit(TransferRecord record)
{
    TransferRecorder *recorder = Global.load();
    if (!recorder) return;
    if (record.id.isEmpty()) record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (record.workstation.isEmpty()) {
        // The host name is looked up once per process; the static is initialised once even when
        // several threads submit.
        static const QString host = QSysInfo::machineHostName();
        record.workstation = host;
    }
    if (record.endMs == 0) record.endMs = nowMs();
    // A record without times ends now and starts when it ends, so it has zero length.
    if (record.startMs == 0) record.startMs = record.endMs;
    recorder->record(record);
}
