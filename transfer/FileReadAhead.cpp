/*
 * Reads a file on a detached thread into a bounded queue of chunks that the owner drains with
 * take(). The owner and the reader share only a Shared block held by shared_ptr, so the block
 * outlives whichever of them ends first, and every field in it is read or written under Mutex. The
 * reader opens the file and checks it, then waits on Space whenever the queue is full. Each change
 * or new chunk calls Notify after the lock is released.
 */
#include "FileReadAhead.h"

#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct FileReadAhead::Shared
{
    std::mutex Mutex;
    std::condition_variable Space;
    QString Path;
    // The reader moves this out before anything else, so from then on the open file lives only on
    // the reader's stack.
    std::unique_ptr<QFile> Opened; // given open, in place of Path
    FileStamp Shown;
    qint64 From = 0;
    qsizetype ChunkSize = 0;
    // At least 1, so the wait for space can always end once take() empties the queue.
    size_t MaxChunks = 0;
    std::function<void()> Notify;
    State Now = State::Opening;
    qint64 Size = 0;
    QString Error;
    std::deque<QByteArray> Chunks;
    bool End = false;
    bool Abandoned = false;

    // Called with Mutex held; calls the owner's notification without it.
    void tell(std::unique_lock<std::mutex> &lock)
    {
        // Copied under the lock and called after unlocking, so a notification that calls state()
        // or take() locks Mutex again without deadlock.
        const std::function<void()> notify = Notify;
        lock.unlock();
        if (notify) notify();
    }
};

// The reader's thread: it holds the shared state, never the owner.
void FileReadAhead::readAhead(const std::shared_ptr<Shared> &s)
{
    std::unique_ptr<QFile> given = std::move(s->Opened);
    QFile byName(s->Path);
    QFile &file = given ? *given : byName;
    // A file handed in open is read from its present offset, because From stays 0 for that
    // constructor.
    const bool opened = given ? file.isOpen() : file.open(QIODevice::ReadOnly);
    {
        std::unique_lock<std::mutex> lock(s->Mutex);
        // Checked after open, which may block for a long time, so an owner that left meanwhile
        // gets no news.
        if (s->Abandoned) return;
        if (!opened) {
            s->Now = State::Failed;
            s->Error = file.errorString();
            s->tell(lock);
            return;
        }
        // A default FileStamp (valid false) skips the check.
        if (s->Shown.valid && !FileStamps::ofOpenFile(file).sameIdentity(s->Shown)) {
            s->Now = State::Changed;
            s->tell(lock);
            return;
        }
        if (s->From > 0 && !file.seek(s->From)) {
            s->Now = State::Failed;
            s->Error = file.errorString();
            s->tell(lock);
            return;
        }
        s->Now = State::Open;
        // The whole file's size, even when From skips a part of it.
        s->Size = file.size();
        s->tell(lock);
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s->Mutex);
            // With chunks=4, the reader stops after 4 untaken chunks until take() frees a slot.
            s->Space.wait(lock, [&] { return s->Abandoned || s->Chunks.size() < s->MaxChunks; });
            if (s->Abandoned) return;
        }
        // Read outside the lock, so state() and take() never wait on the disk.
        QByteArray chunk = file.read(s->ChunkSize);
        std::unique_lock<std::mutex> lock(s->Mutex);
        if (s->Abandoned) return;
        // An empty read is either a failure or the end, told apart by the file's error.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                s->Now = State::Failed;
                s->Error = file.errorString();
            } else {
                s->End = true;
            }
            s->tell(lock);
            return;
        }
        s->Chunks.push_back(std::move(chunk));
        s->tell(lock);
    }
}

FileReadAhead::FileReadAhead(const QString &path, std::function<void()> notify, qsizetype chunkSize,
                             int chunks, const FileStamp &shown, qint64 from)
    : S(std::make_shared<Shared>())
{
    S->Path = path;
    S->Shown = shown;
    S->From = from;
    S->ChunkSize = chunkSize;
    S->MaxChunks = static_cast<size_t>(std::max(chunks, 1));
    S->Notify = std::move(notify);
    // The thread holds its own copy of the shared_ptr, so Shared stays alive after the destructor.
    std::thread([s = S] { readAhead(s); }).detach();
}

FileReadAhead::FileReadAhead(std::unique_ptr<QFile> opened, std::function<void()> notify, qsizetype chunkSize,
                             int chunks)
    : S(std::make_shared<Shared>())
{
    S->Opened = std::move(opened);
    S->ChunkSize = chunkSize;
    S->MaxChunks = static_cast<size_t>(std::max(chunks, 1));
    S->Notify = std::move(notify);
    std::thread([s = S] { readAhead(s); }).detach();
}

FileReadAhead::~FileReadAhead()
{
    std::lock_guard<std::mutex> lock(S->Mutex);
    S->Abandoned = true;
    S->Notify = nullptr;
    // Frees the chunks at once and wakes a reader waiting for space, so that it sees Abandoned and
    // returns.
    S->Chunks.clear();
    S->Space.notify_all();
}

FileReadAhead::State FileReadAhead::state() const
{
    std::lock_guard<std::mutex> lock(S->Mutex);
    return S->Now;
}

qint64 FileReadAhead::size() const
{
    std::lock_guard<std::mutex> lock(S->Mutex);
    return S->Size;
}

QString FileReadAhead::error() const
{
    std::lock_guard<std::mutex> lock(S->Mutex);
    return S->Error;
}

bool FileReadAhead::take(QByteArray *chunk, bool *end)
{
    std::lock_guard<std::mutex> lock(S->Mutex);
    *end = false;
    if (!S->Chunks.empty()) {
        *chunk = std::move(S->Chunks.front());
        S->Chunks.pop_front();
        S->Space.notify_all();
        return true;
    }
    *end = S->End;
    return false;
}
