#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "TransferRecord.h"
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QFileDevice;

// Why a file could not be written, as a window words it in its language. It
// is found by looking at the place after the write failed (the system's own
// text differs by platform and is in the system's language): the folder, a
// folder in the way, the rights, the disk.
struct FileProblem
{
    enum Kind
    {
        None,
        FolderGone,    // the folder was there and is no longer
        FolderMissing, // the folder is not there
        NameIsFolder,  // a folder has the file's name
        NoPermission,  // the folder (or the file) may not be written
        DiskFull,
        ReadOnlyDisk,
        Other // the system's text tells
    };
    Kind kind = None;
    QString folder; // FolderGone, FolderMissing, NoPermission: the folder concerned
    QString system; // the system's own text

    bool isNone() const { return kind == None; }
    // What kept `path` from being written, `needed` bytes long, after the
    // system answered `system`; `folderWasThere`: its folder existed when the
    // work began (so a missing one went away).
    static FileProblem at(const QString &path, const QString &system, qint64 needed = 0,
                          bool folderWasThere = true);
};

// Captures one program that a machine punches out: only what lies between
// DC2 and DC4 is kept, ":" is stored as "O", blanks, CR and other control
// characters are dropped, blank lines are not kept, and after the EIA end of
// record (0x0B) every code is read as EIA RS-244 (unknown codes are dropped).
// A program's DC4 makes its capture final: nothing is ever appended to it. A
// later DC2 starts a new program once the last one was saved; while it still
// waits to be saved (a save failed) the new program is refused and counted
// (ReceivedPrograms takes it into a capture of its own instead).
//
// Streamed (streamTo): before the first character the capture creates a file
// beside the target ("<target>.receiving") and writes every finished line to
// it as it arrives; memory holds only the last lines (for a window to show)
// and what the disk has not taken yet, so a program of any size costs the
// same. The file stays open until the program is saved or kept: what it holds
// stays readable through it even when its name goes away (its folder removed
// under it), so a save elsewhere copies from it. The save is a rename over
// the target where the file still lies beside it. A capture that does not end
// (the line lost, the operator stops) is kept beside the target as
// "<target>.partial" (keepPartial), never over it, or in keepFolder() when
// that folder went away. Without streamTo every line stays in memory.
//
// What the disk does not take (a full disk) waits in memory and is written,
// always at the end of what the stream holds, with the next bytes or when
// asked (writePending); charactersOnDisk() says how much the disk holds. A
// program is saved, kept or copied only whole; keepWhatIsOnDisk() is the
// last resort that keeps the part on the disk. Every file put in place is on
// the disk first (data before the rename, the folder after).
//
// Streams a crash left behind (no program holds them) are found when the
// next stream is created in their folder and kept as partial programs
// beside it ("R300.nc.receiving" -> "R300.nc.partial"), see leftovers().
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

    // How the capture writes to the disk: `size` bytes of `data` to `file`;
    // the bytes taken (fewer when the disk fills), or -1 with the system's
    // text in `error`. The system's write unless set (tests set a disk of
    // their own).
    using DiskWrite = std::function<qint64(QFileDevice &file, const char *data, qint64 size, QString *error)>;
    void setDiskWrite(DiskWrite write);

    // A stream a crash left behind, kept as a partial program.
    struct Leftover
    {
        QString left;      // its name as found
        QString kept;      // where it is now
        qint64 characters; // the characters it holds
    };

    // Creates the file the capture streams to, beside `target` (or in
    // `folder`). False with the system's text when the folder is missing or
    // cannot be written; the capture then keeps its lines in memory.
    // Streams in that folder that no program holds any more are kept as
    // partial programs first (leftovers()); an empty one is removed.
    bool streamTo(const QString &target, QString *error, const QString &folder = QString());
    const QList<Leftover> &leftovers() const { return Leftovers; }
    bool isStreamed() const { return Stream != nullptr; }
    QString streamPath() const;
    QString target() const { return Target; }
    // The last write to the stream failed (a full disk): the system's text;
    // what it did not take is kept in memory and written with the next bytes.
    QString streamError() const { return StreamError; }
    // Finished lines wait in memory for the disk to take them.
    bool waitsForDisk() const { return !Unwritten.isEmpty(); }
    // Writes what waits; true when nothing waits any more.
    bool writePending();
    // Of count(), the characters the stream holds on the disk (the rest is
    // the line under way and what the disk has not taken).
    qint64 charactersOnDisk() const { return OnDiskCharacters; }

    // Takes bytes in order. Stops right after a DC4 that ends a capture
    // (status() is then Saving) and returns how many bytes it took; the caller
    // saves (markSaved / markSaveFailed) and feeds the rest.
    qsizetype feed(const char *data, qsizetype size);
    qsizetype feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }

    Status status() const { return State; }
    bool eiaMode() const { return Eia; }
    // A program that follows one punched in EIA is read as EIA from its start.
    void setEiaMode(bool on) { Eia = on; }
    // Characters stored so far.
    qint64 count() const { return Count; }
    // For the transfer history: when the program began (its DC2, UTC ms), and
    // the SHA-256 of its bytes as the file holds them (what fileSize() counts),
    // hashed as they go to the stream.
    qint64 startedMs() const { return StartedMs; }
    QString sha256() const;
    // Hands the history a record of this program, stored (or kept) at `path`.
    void recordTransfer(const TransferPlace &place, const QString &path, TransferResult result,
                        const QString &reason = QString()) const;
    // The captured lines (single-byte text), the last one possibly still
    // growing. Streamed: only the last lines, the first of them being line
    // firstLine() of the program.
    const QList<QByteArray> &lines() const { return Lines; }
    qint64 firstLine() const { return FirstLine; }
    qint64 lineCount() const { return FirstLine + Lines.size(); }
    // Every line followed by CR LF, as the file is written (not streamed).
    QByteArray fileBytes() const;
    // Bytes of the finished lines (the size of the file a save writes).
    qint64 fileSize() const;

    // Writes the capture to `path`, replacing it only when complete: streamed,
    // by renaming the stream over it where it lies beside it, else by a copy
    // of what the stream holds beside the target, renamed over it; not
    // streamed, through a temporary file beside it. On failure the error is
    // the system's text, nothing counts as saved and the stream stays.
    bool save(const QString &path, QString *error);
    // The same under the first name from `path` ("R300.nc", "R300-2.nc" ...)
    // that no file has and `reserved` does not hold; never over a file. The
    // name taken, or nothing (the error is the system's text).
    std::optional<QString> saveUnderFreeName(const QString &path, const QStringList &reserved,
                                             QString *error);
    void markSaved() { State = Saved; }
    // The capture stays as it is (it can be saved under another name).
    void markSaveFailed() { State = Unsaved; }
    // Programs that began (DC2) while the capture waited to be saved, and
    // were not taken.
    int refusedPrograms() const { return Refused; }

    // Streamed, not saved: keeps what arrived (the line under way included)
    // as "<target>.partial" beside the target (".partial-2" and so on when
    // that exists), or in keepFolder() when that cannot be, and returns its
    // path; nothing when no character arrived (the stream is removed), or
    // when it could not be kept anywhere (the error says why, `triedPath`
    // where it was tried last; the stream stays and a later call tries
    // again). Once kept, the capture is over.
    std::optional<QString> keepPartial(QString *error, QString *triedPath = nullptr);
    // A complete program that waits to be saved, kept under a free name
    // beside its target (as saveUnderFreeName), else in keepFolder(); its
    // path, or nothing with the system's text in `error` (and the folder
    // tried last in `triedPath`). Once kept, it counts as saved.
    std::optional<QString> keep(const QStringList &reserved, QString *error, QString *triedPath = nullptr);
    // The last resort when a program could be kept nowhere whole: the part
    // the disk holds is kept as "<target>.partial" (a free name) where the
    // stream lies; what waited in memory (count() - charactersOnDisk()
    // characters, read them first) is lost. Its path, or nothing when the
    // disk holds nothing of it (the error then says why, when it is not
    // merely empty). The capture is over.
    std::optional<QString> keepWhatIsOnDisk(QString *error);
    // The stream is removed, whatever it holds.
    void discardStream();

    // The first name from `path` as saveUnderFreeName takes it.
    static QString freeName(const QString &path, const QStringList &reserved);

    // Where programs are kept that cannot be kept beside their target (its
    // folder went away): "unsaved" in the program's data folder.
    static QString keepFolder();

private:
    void newLine();
    void stage(const QByteArray &bytes);
    void trimShown();
    bool flushStream();
    void keepLeftovers(const QString &folder);
    // Puts the capture at `path` (replacing a file there, or only when the
    // name is free: *taken is set when it was not); the stream is then gone.
    bool place(const QString &path, bool replace, QString *error, bool *taken);
    std::optional<QString> placeUnderFreeName(const QString &path, bool beforeSuffix,
                                              const QStringList &reserved, QString *error);
    // Beside the target, else in keepFolder(), under a free name.
    std::optional<QString> keepAs(const QString &name, bool beforeSuffix, const QStringList &reserved,
                                  QString *error, QString *triedPath);
    void closeStream();

    Status State = Waiting;
    bool Eia = false;
    qint64 Count = 0;
    int Refused = 0;
    QList<QByteArray> Lines;
    qint64 FirstLine = 0;

    QString Target;
    std::unique_ptr<QFile> Stream;
    QByteArray Unwritten;        // finished lines the stream has not taken yet
    qint64 Written = 0;          // bytes the stream holds: where the next ones go
    qint64 OnDiskCharacters = 0; // characters among them
    QString StreamError;
    DiskWrite Write;
    QList<Leftover> Leftovers;
    RunningSha256 StreamHash; // of what went to Unwritten
    qint64 Staged = 0;        // its bytes
    qint64 StartedMs = 0;
    bool Streamed = false; // streamTo() made a stream: the hash follows it
};

// The programs one receive window takes, in turn. The first goes to the file
// the operator chose. A program that begins (DC2) while an earlier one waits
// to be saved (its save failed) is taken into a capture of its own, never
// refused: it streams beside the target (or in the keep folder when that
// folder is gone, or in memory when no folder takes it) and is saved under
// the first free name beside the target ("R300-2.nc", "R300-3.nc" ...), never
// over a file. Once every program is saved, nothing more is taken.
class ReceivedPrograms
{
public:
    struct Program
    {
        std::unique_ptr<ReceiveCapture> capture;
        QString target;      // the chosen file, or the free name beside it a later program is to get
        QString savedAs;     // where it was saved (or kept); empty while it is not
        FileProblem problem; // why its last save failed
        bool saveWaitsForDisk = false; // it failed because the disk took nothing: tried again
    };
    enum class Happening
    {
        Began,     // a later program began (its index)
        Saved,     // a program was saved at its DC4, under savedAs
        SaveFailed // its save at its DC4 failed: it waits, with problem
    };
    struct Event
    {
        Happening what;
        int program;
    };

    ReceivedPrograms();
    // For every capture (before start).
    void setDiskWrite(ReceiveCapture::DiskWrite write);
    // The chosen file; the first program's stream is created beside it. False
    // with the problem when its folder cannot take it.
    bool start(const QString &target, FileProblem *problem);
    // Takes the bytes in order, saving each program at its DC4.
    QList<Event> feed(const QByteArray &bytes);
    // Streams a crash left behind that the captures found and kept since the
    // last call.
    QList<ReceiveCapture::Leftover> takeLeftovers();

    // Some program holds characters the disk has not taken, or waits to be
    // saved until it has.
    bool waitsForDisk() const;
    // Writes what the disk did not take; a program whose save failed for that
    // is saved once all of it is on the disk (Saved, or SaveFailed when the
    // save fails for another reason).
    QList<Event> retryWrites();

    int size() const { return static_cast<int>(Programs.size()); }
    const Program &program(int i) const { return Programs.at(static_cast<size_t>(i)); }
    int current() const { return size() - 1; }
    const ReceiveCapture &currentCapture() const { return *Programs.back().capture; }
    // Programs that ended and wait to be saved, in order.
    QList<int> unsaved() const;
    // Every program saved (at least one): nothing more is taken.
    bool allSaved() const;

    // Saves a waiting program under `path` (replacing a file there). False
    // with its problem set when it cannot be written there.
    bool saveAs(int i, const QString &path);

    // Keeps what arrived of a program under way (keepPartial): its path, or
    // nothing (no character, or it could not be kept: problem says why).
    // `evenPartly`: what could be kept nowhere whole keeps the part the disk
    // holds (keepWhatIsOnDisk), and `lost` counts the rest.
    struct Unfinished
    {
        bool begun = false; // a program was under way
        qint64 count = 0;
        std::optional<QString> kept;
        FileProblem problem; // why it could not be kept whole
        qint64 lost = 0;     // characters lost (only evenPartly)
    };
    Unfinished keepUnfinished(bool evenPartly = false);
    // Keeps every waiting program (ReceiveCapture::keep); those that could
    // not be kept anywhere still wait, with their problem.
    QList<int> keepUnsaved();
    // Where the programs come from, for the transfer history: each program is
    // recorded when it is saved or kept, or could not be kept.
    void setRecordPlace(const TransferPlace &place) { Place = place; }

private:
    bool save(int i);
    void beginNext();
    static FileProblem keepProblem(const ReceiveCapture &c, const QString &tried, const QString &error);
    QStringList reservedNames(int except) const;

    std::vector<Program> Programs;
    QString Chosen; // the file the operator chose
    TransferPlace Place;
    ReceiveCapture::DiskWrite Write;
    QList<ReceiveCapture::Leftover> Leftovers;
};
