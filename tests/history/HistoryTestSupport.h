/*
 * Helpers for the history tests: SHA-256 as lowercase hex of bytes or of a file's contents, and
 * the records of a SQLite history file read back through TransferHistory on a connection that is
 * dropped afterwards.
 */
#pragma once

#include "CollectingRecorder.h"
#include "TransferHistory.h"
#include "TransferRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <mutex>

inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QString fileSha256(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty string, which equals no real hash.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return sha256Hex(f.readAll());
}

// The records of the history in `databasePath` (SQLite), oldest first.
inline QList<TransferRecord> storedRecords(const QString &databasePath)
{
    const QString name = QStringLiteral("test-read-history");
    QList<TransferRecord> records;
    {
        QSqlDatabase db = TransferHistory::sqlite(databasePath)(name);
        TransferHistory history(db);
        if (db.open() && db.tables().contains(QStringLiteral("TransferHistory"))) records = history.find({});
        std::reverse(records.begin(), records.end());
        db.close();
    }
    TransferHistory::dropConnection(name);
    return records;
}
