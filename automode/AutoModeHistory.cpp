/*
 * Builds auto mode's read entries for the transfer history: a place from the port setting, with a
 * peer added only on a wireless line, and a record whose outcome is set by whether the DC4 went
 * out and by the job's failure text.
 */
#include "AutoModeHistory.h"

#include "AutoModeRequest.h"

TransferPlace AutoModePlace(const QStringList &portSetting, bool wireless, int deviceCode,
                            const QString &peerAddress)
{
    TransferPlace place = TransferPlace::fromFields(portSetting);
    const int index = DeviceIndex(deviceCode);
    // A device code whose DeviceIndex is negative leaves the place as the port setting gave it,
    // even on a wireless line.
    if (wireless && index >= 0) {
        place.peer = index;
        place.peerAddress = peerAddress;
    }
    return place;
}

TransferRecord AutoModeReadRecord(const QString &path, const AutoModeJobs::SendResult &result, bool sent,
                                  const TransferPlace &place)
{
    TransferRecord r;
    r.place = place;
    r.startMs = result.startMs;
    r.direction = TransferDirection::Send;
    r.path = path;
    r.bytes = result.bytes;
    r.sha256 = result.sha256;
    if (sent) {
        r.result = TransferResult::Complete;
    } else if (!result.failure.isEmpty()) {
        // The DC4 never went, but a reason exists: the escape flag makes it a refusal, not a
        // failure.
        r.result = result.escape ? TransferResult::Refused : TransferResult::Failed;
        r.reason = result.failure;
    } else {
        r.result = TransferResult::Cancelled;
        r.reason = QStringLiteral("stopped after %1 bytes").arg(result.bytes);
    }
    return r;
}
