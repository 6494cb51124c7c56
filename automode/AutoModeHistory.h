#pragma once

#include "AutoModeJobs.h"
#include "TransferRecord.h"

#include <QStringList>

// Auto mode's transfers in the history: a machine's read (a SEND job) and
// save (a program stored by its request), recorded by the session.

// The place on port setting `portSetting` (its ten fields): on a Wireless
// line the peer of `deviceCode` and its address.
TransferPlace AutoModePlace(const QStringList &portSetting, bool wireless, int deviceCode,
                            const QString &peerAddress);

// A SEND job that ended: complete once its DC4 was on the line (`sent`), else
// failed or refused with the job's reason, or cancelled (stopped, dropped)
// with the bytes that went.
TransferRecord AutoModeReadRecord(const QString &path, const AutoModeJobs::SendResult &result, bool sent,
                                  const TransferPlace &place);
