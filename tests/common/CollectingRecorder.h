/*
 * Collects every TransferRecord passed to record() while it exists, registering itself as the
 * global recorder on construction and clearing that on destruction; one mutex guards the list, so
 * records() returns a consistent snapshot.
 */
#pragma once

#include "TransferRecord.h"

#include <QList>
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
