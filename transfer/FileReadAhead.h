#pragma once

#include "FileStamp.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QFile;

// Reads one file ahead, on a thread of its own, into a few chunks, so that the
// thread that paces the line never waits on a disk or a network share. The
// reader opens the file itself; its owner learns the outcome from state().
//
// Destroying the object never waits: a reader blocked on a dead mount is left
// to finish on its own, and touches nothing but what it shares with nobody
// else by then. `notify` is called (on the reader's thread) whenever there is
// news: the file opened or failed, a chunk is ready, the end was reached.
//
// Given the stamp of the file as the operator saw it, the reader checks what
// it opened against it before it reads a byte: a file changed or replaced
// since is not read (Changed). Given `from`, it reads from that byte on (a
// send that restarts in mid-program); size() is still the whole file's.
class FileReadAhead
{
public:
    enum class State
    {
        Opening,
        Open,
        Failed,
        Changed // not the file that was shown (FileStamp::sameIdentity); nothing read
    };

    FileReadAhead(const QString &path, std::function<void()> notify, qsizetype chunkSize = 64 * 1024,
                  int chunks = 4, const FileStamp &shown = FileStamp(), qint64 from = 0);
    // Reads a file that is open already (from its present offset), not a name.
    FileReadAhead(std::unique_ptr<QFile> opened, std::function<void()> notify,
                  qsizetype chunkSize = 64 * 1024, int chunks = 4);
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead &) = delete;
    FileReadAhead &operator=(const FileReadAhead &) = delete;

    State state() const;
    qint64 size() const;   // once open
    QString error() const; // once failed
    // The next chunk, when one is ready (true). Otherwise `end` tells whether
    // the whole file has been handed out; not ready and not at the end means
    // the reader is still at work, or failed (state()).
    bool take(QByteArray *chunk, bool *end);

private:
    struct Shared;
    static void readAhead(const std::shared_ptr<Shared> &s);
    std::shared_ptr<Shared> S;
};
