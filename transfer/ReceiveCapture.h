#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QFile;

// Captures one program that a machine punches out: only what lies between
// DC2 and DC4 is kept, ":" is stored as "O", blanks, CR and other control
// characters are dropped, blank lines are not kept, and after the EIA end of
// record (0x0B) every code is read as EIA RS-244 (unknown codes are dropped).
// A program's DC4 makes its capture final: nothing is ever appended to it. A
// later DC2 starts a new program once the last one was saved; while it still
// waits to be saved (a save failed) the new program is refused and counted.
//
// Streamed (streamTo): before the first character the capture creates a file
// beside the target ("<target>.receiving") and writes every finished line to
// it as it arrives; memory holds only the last lines (for a window to show)
// and what the disk has not taken yet, so a program of any size costs the
// same. The save is then a rename over the target, and a capture that does
// not end (the line lost, the operator stops) is kept beside the target as
// "<target>.partial" (keepPartial), never over it. Without streamTo every
// line stays in memory.
// Widget-free: the receive window and the command-line tool feed it.
class ReceiveCapture
{
public:
    enum Status
    {
        Waiting = 0,
        Receiving = 1,
        Saving = 2,
        Saved = 3,
        Unsaved = 4 // complete, its save failed: it waits to be saved elsewhere
    };

    ReceiveCapture();
    ~ReceiveCapture();
    ReceiveCapture(const ReceiveCapture &) = delete;
    ReceiveCapture &operator=(const ReceiveCapture &) = delete;

    // Creates the file the capture streams to, beside `target`. False with the
    // system's text when the folder is missing or cannot be written.
    bool streamTo(const QString &target, QString *error);
    bool isStreamed() const { return Stream != nullptr; }
    QString streamPath() const;
    // The last write to the stream failed (a full disk): the system's text;
    // what it did not take is kept in memory and written with the next bytes.
    QString streamError() const { return StreamError; }

    // Takes bytes in order. Stops right after a DC4 that ends a capture
    // (status() is then Saving) and returns how many bytes it took; the caller
    // saves (markSaved / markSaveFailed) and feeds the rest.
    qsizetype feed(const char *data, qsizetype size);
    qsizetype feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }

    Status status() const { return State; }
    bool eiaMode() const { return Eia; }
    // Characters stored so far.
    qint64 count() const { return Count; }
    // The captured lines (single-byte text), the last one possibly still
    // growing. Streamed: only the last lines, the first of them being line
    // firstLine() of the program.
    const QList<QByteArray> &lines() const { return Lines; }
    qint64 firstLine() const { return FirstLine; }
    qint64 lineCount() const { return FirstLine + Lines.size(); }
    // Every line followed by CR LF, as the file is written (not streamed).
    QByteArray fileBytes() const;

    // Writes the capture to `path`, replacing it only when complete: streamed,
    // by renaming the stream over it (or a copy beside it, in another folder);
    // else through a temporary file beside it. On failure the error is the
    // system's text, nothing counts as saved and the stream stays.
    bool save(const QString &path, QString *error);
    void markSaved() { State = Saved; }
    // The capture stays as it is (it can be saved under another name).
    void markSaveFailed() { State = Unsaved; }
    // Programs that began (DC2) while the capture waited to be saved, and
    // were not taken.
    int refusedPrograms() const { return Refused; }

    // Streamed, not saved: keeps what arrived (the line under way included)
    // as "<target>.partial" beside the target (".partial-2" and so on when
    // that exists) and returns its path; nothing when no character arrived
    // (the stream is removed). The capture is then over.
    std::optional<QString> keepPartial(QString *error);
    // The stream is removed, whatever it holds.
    void discardStream();

private:
    void newLine();
    void trimShown();
    bool flushStream();
    bool closeStream(QString *error);

    Status State = Waiting;
    bool Eia = false;
    qint64 Count = 0;
    int Refused = 0;
    QList<QByteArray> Lines;
    qint64 FirstLine = 0;

    QString Target;
    std::unique_ptr<QFile> Stream;
    QByteArray Unwritten; // finished lines the stream has not taken yet
    QString StreamError;
};
