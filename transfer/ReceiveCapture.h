#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Captures one program that a machine punches out: only what lies between
// DC2 and DC4 is kept, ":" is stored as "O", blanks, CR and other control
// characters are dropped, blank lines are not kept, and after the EIA end of
// record (0x0B) every code is read as EIA RS-244 (unknown codes are dropped).
// A program's DC4 makes its capture final: nothing is ever appended to it. A
// later DC2 starts a new program once the last one was saved; while it still
// waits to be saved (a save failed) the new program is refused and counted.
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

    // Takes bytes in order. Stops right after a DC4 that ends a capture
    // (status() is then Saving) and returns how many bytes it took; the caller
    // saves (markSaved / markSaveFailed) and feeds the rest.
    qsizetype feed(const char *data, qsizetype size);
    qsizetype feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }

    Status status() const { return State; }
    bool eiaMode() const { return Eia; }
    // Characters stored so far.
    qint64 count() const { return Count; }
    // The captured lines (single-byte text), the last one possibly still growing.
    const QList<QByteArray> &lines() const { return Lines; }
    // Every line followed by CR LF, as the file is written.
    QByteArray fileBytes() const;

    // Writes the capture to `path` through a temporary file beside it, which
    // replaces the target only when complete. On failure the error is the
    // system's text and nothing counts as saved.
    bool save(const QString &path, QString *error) const;
    void markSaved() { State = Saved; }
    // The capture stays as it is (it can be saved under another name).
    void markSaveFailed() { State = Unsaved; }
    // Programs that began (DC2) while the capture waited to be saved, and
    // were not taken.
    int refusedPrograms() const { return Refused; }

private:
    void newLine();

    Status State = Waiting;
    bool Eia = false;
    qint64 Count = 0;
    int Refused = 0;
    QList<QByteArray> Lines;
};
