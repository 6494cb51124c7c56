#pragma once

#include "TransferHistory.h"
#include "TransferRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <mutex>

// Keeps every record handed to it (the program's recorder in a test).
class CollectingRecorder : public TransferRecorder
{
public:
    CollectingRecorder() { TransferRecorder::setGlobal(this); }
    ~CollectingRecorder() override { TransferRecorder::setGlobal(nullptr); }
    void record(const TransferRecord &r) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Records << r;
    }
    QList<TransferRecord> records() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Records;
    }

private:
    mutable std::mutex Mutex;
    QList<TransferRecord> Records;
};

inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QString fileSha256(const QString &path)
{
    QFile f(path);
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
