#include "AutoModeJobs.h"

#include "BeneathFolder.h"
#include "FileReadAhead.h"
#include "NcFraming.h"
#include "TransferRecord.h"

#include <QFile>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using std::chrono::milliseconds;

bool command(AdapterLine &line, const QString &text)
{
    return line.write(text) && line.waitPrompt();
}

// A file read ahead, taken chunk by chunk by a worker that may be stopped.
// It reads the file held open since the request was checked, from its start,
// with an offset of its own: never what its name may lead to by now.
class ChunkStream
{
public:
    explicit ChunkStream(const QFile &held, const AutoModeJobs::SendStart *start = nullptr)
        : News(std::make_shared<Signal>()), Reader(opened(held, start, &Error), [n = News] { n->set(); })
    {
    }
    // The next chunk (true); false at the end or on failure (error() tells).
    bool next(QByteArray *chunk, const AdapterLine &line)
    {
        while (!line.stopped()) {
            if (Reader.state() == FileReadAhead::State::Failed) {
                Error = Reader.error();
                return false;
            }
            bool end = false;
            if (Reader.state() == FileReadAhead::State::Open && Reader.take(chunk, &end)) return true;
            if (end) return false;
            News->wait();
        }
        return false;
    }
    // Waits until the file is open; false (error() tells) when it cannot be.
    bool open(const AdapterLine &line)
    {
        if (!Error.isEmpty()) return false; // it could not be opened again
        while (Reader.state() == FileReadAhead::State::Opening && !line.stopped())
            News->wait();
        if (Reader.state() == FileReadAhead::State::Failed) Error = Reader.error();
        return Reader.state() == FileReadAhead::State::Open;
    }
    QString error() const { return Error; }

private:
    // The held file once more, at the block a restart starts from.
    static std::unique_ptr<QFile> opened(const QFile &held, const AutoModeJobs::SendStart *start,
                                         QString *error)
    {
        std::unique_ptr<QFile> file = BeneathFolder::reopen(held, error);
        if (!file || !start) return file;
        if (!FileStamps::ofOpenFile(*file).sameIdentity(start->planned)) {
            *error = QStringLiteral("the program changed after its restart was planned");
            return nullptr;
        }
        if (!file->seek(start->offset)) {
            *error = file->errorString();
            return nullptr;
        }
        return file;
    }
    struct Signal
    {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Set = false;
        void set()
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Set = true;
            Changed.notify_all();
        }
        // Up to 100 ms, so a stopped worker notices.
        void wait()
        {
            std::unique_lock<std::mutex> lock(Mutex);
            Changed.wait_for(lock, milliseconds(100), [&] { return Set; });
            Set = false;
        }
    };
    QString Error; // before the reader: the reader's construction may set it
    std::shared_ptr<Signal> News;
    FileReadAhead Reader;
};

// True when what goes (the lead and the file from the start) holds "+++";
// nothing when it could not be read.
std::optional<bool> holdsEscape(const QFile &file, const AdapterLine &line, QString *error,
                                const AutoModeJobs::SendStart *start)
{
    ChunkStream stream(file, start);
    if (!stream.open(line)) {
        *error = stream.error();
        return std::nullopt;
    }
    int run = 0; // "+" at the end of what was read so far
    auto escapeIn = [&run](const QByteArray &bytes) {
        for (char c : bytes) {
            run = c == '+' ? run + 1 : 0;
            if (run >= 3) return true;
        }
        return false;
    };
    if (start && escapeIn(start->lead)) return true;
    QByteArray chunk;
    while (stream.next(&chunk, line)) {
        if (escapeIn(chunk)) return true;
    }
    if (!stream.error().isEmpty()) {
        *error = stream.error();
        return std::nullopt;
    }
    return false;
}

} // namespace

namespace AutoModeJobs {

void playShow(AdapterLine &line, AdapterModeSwitch &mode, const std::function<void()> &answered)
{
    mode.escape();
    if (!command(line, QStringLiteral("+++")) || !command(line, QStringLiteral("AS 1\r")) ||
        !command(line, QStringLiteral("SHOW\r")) || !command(line, QStringLiteral("PM FF\r")))
        return;
    if (answered) answered();
    mode.leave();
    if (!line.write(QStringLiteral("EX\r")) || !line.pause(milliseconds(200))) return;
    mode.toData();
}

void playMark(const QString &mask, AdapterLine &line, AdapterModeSwitch &mode)
{
    if (!line.write(QByteArray(1, Nc::DC3)) || !line.pause(milliseconds(200))) return;
    mode.escape();
    if (!command(line, QStringLiteral("+++")) ||
        !command(line, QStringLiteral("PM ") + mask + QLatin1Char('\r')))
        return;
    mode.leave();
    if (!line.write(QStringLiteral("EX\r")) || !line.pause(milliseconds(200))) return;
    mode.toData();
    line.write(QByteArray(1, Nc::DC1));
}

void playResume(AdapterLine &line, AdapterModeSwitch &mode)
{
    mode.leave();
    if (line.write(QStringLiteral("EX\r")) && line.pause(milliseconds(200))) line.write(QByteArray(1, Nc::DC1));
    mode.toData();
}

void playRestore(bool leaveFirst, AdapterLine &line, AdapterModeSwitch &mode)
{
    if (leaveFirst) {
        mode.leave();
        if (!line.write(QStringLiteral("EX\r")) || !line.pause(milliseconds(200))) return;
        mode.toData();
    }
    playMark(QStringLiteral("FF"), line, mode);
}

SendResult playSend(const QFile &file, bool wireless, AdapterLine &line,
                    const std::function<void(const QByteArray &)> &shown, std::atomic<bool> *sent,
                    const SendStart *start)
{
    SendResult result;
    result.startMs = TransferRecorder::nowMs();
    RunningSha256 hash;
    // Whatever ends the send, the bytes that went are counted.
    struct Tally
    {
        SendResult &result;
        RunningSha256 &hash;
        ~Tally() { result.sha256 = hash.hex(); }
    } tally{result, hash};
    if (wireless) {
        const std::optional<bool> escape = holdsEscape(file, line, &result.failure, start);
        if (!escape) return result;
        if (*escape) {
            result.escape = true;
            result.failure = QStringLiteral("the program holds \"+++\", the adapter's escape");
            return result;
        }
    }
    ChunkStream stream(file, start);
    if (!stream.open(line)) {
        result.failure = stream.error();
        return result;
    }
    if (!line.write(QByteArray(1, Nc::DC2))) return result;
    // The program's text in pieces: "O" as ":".
    auto put = [&](const QByteArray &text) {
        for (qsizetype at = 0; at < text.size(); at += SendPiece) {
            QByteArray piece = text.mid(at, SendPiece);
            if (shown) shown(piece);
            const QByteArray program = piece;
            piece.replace('O', ':');
            if (!line.queue(piece, SendPiece)) return false;
            hash.add(program);
            result.bytes += program.size();
        }
        return true;
    };
    if (start && !put(start->lead)) return result;
    QByteArray chunk;
    while (stream.next(&chunk, line)) {
        if (!put(chunk)) return result;
    }
    if (!stream.error().isEmpty()) {
        // The machine has part of the program and no DC4: it sees no end.
        result.failure = stream.error();
        return result;
    }
    if (line.write(QByteArray(1, Nc::DC4))) {
        if (sent) *sent = true;
        line.pause(milliseconds(100));
    }
    return result;
}

} // namespace AutoModeJobs
