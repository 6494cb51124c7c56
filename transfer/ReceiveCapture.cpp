#include "ReceiveCapture.h"

#include "NcFraming.h"
#include "Platform.h"
#include "TextFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <utility>

namespace {
// Lines a streamed capture keeps in memory for a window to show.
constexpr qsizetype ShownLines = 1000;
// Bytes copied at a time from a stream to a file.
constexpr qint64 CopyChunk = 1 << 16;
// Free names tried before giving up.
constexpr int MostNames = 1000;

bool isBlankLine(const QByteArray &line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

bool nameTaken(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// `path` numbered n (from 2): "R300-2.nc" (before the suffix), or with the
// number appended ("P.nc.partial-2"); n 1 is `path` itself.
QString numberedName(const QString &path, int n, bool beforeSuffix)
{
    if (n < 2) return path;
    const QString number = QStringLiteral("-%1").arg(n);
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (!beforeSuffix || suffix.isEmpty() || info.fileName() == QLatin1Char('.') + suffix)
        return path + number;
    return path.left(path.size() - suffix.size() - 1) + number + QLatin1Char('.') + suffix;
}

QString firstFreeName(const QString &path, bool beforeSuffix, const QStringList &reserved, int from = 1)
{
    for (int n = from; n < MostNames; ++n) {
        const QString candidate = numberedName(path, n, beforeSuffix);
        if (!reserved.contains(candidate) && !nameTaken(candidate)) return candidate;
    }
    return QString();
}

qint64 systemWrite(QFileDevice &file, const char *data, qint64 size, QString *error)
{
    const qint64 n = file.write(data, size);
    if (n < 0) *error = file.errorString();
    return n;
}

// All of `data` through `write`, or false with the reason.
bool writeAll(const ReceiveCapture::DiskWrite &write, QFileDevice &file, const char *data, qint64 size,
              QString *error)
{
    while (size > 0) {
        QString why;
        const qint64 n = write(file, data, size, &why);
        if (n <= 0) {
            *error = why.isEmpty() ? file.errorString() : why;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// CR and LF among the first `n` bytes of `bytes`: what a stream holds
// besides the characters.
qint64 lineEndBytes(const QByteArray &bytes, qint64 n)
{
    qint64 ends = 0;
    for (qint64 i = 0; i < n; ++i)
        if (bytes.at(i) == '\r' || bytes.at(i) == '\n') ++ends;
    return ends;
}

// Writes the first `size` bytes `source` holds, then `tail`, to `path`, and
// puts them on the disk. With `replace` a file there is replaced once all is
// written; else the name is taken only while no file has it (*taken set when
// one has), through a temporary file beside it, so that no half-written
// program ever carries it. A read error is a failure, never the end.
bool copyTo(QIODevice &source, qint64 size, const QByteArray &tail, const QString &path, bool replace,
            const ReceiveCapture::DiskWrite &write, QString *error, bool *taken)
{
    std::unique_ptr<QFileDevice> out;
    if (replace) {
        out = std::make_unique<QSaveFile>(path);
        if (!out->open(QIODevice::WriteOnly)) {
            *error = out->errorString();
            return false;
        }
    } else {
        const QString temp = firstFreeName(path + QStringLiteral(".saving"), false, {});
        out = std::make_unique<QFile>(temp);
        if (temp.isEmpty() || !out->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = out->errorString();
            return false;
        }
    }
    const auto fail = [&](const QString &text) {
        *error = text;
        if (auto *save = qobject_cast<QSaveFile *>(out.get()))
            save->cancelWriting();
        else
            static_cast<QFile *>(out.get())->remove();
        return false;
    };
    if (!source.seek(0)) return fail(source.errorString());
    QByteArray chunk(CopyChunk, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 n = source.read(chunk.data(), std::min<qint64>(chunk.size(), size - done));
        if (n <= 0)
            return fail(n < 0 ? source.errorString() : QStringLiteral("the file ended before its end"));
        if (!writeAll(write, *out, chunk.constData(), n, error)) return fail(*error);
        done += n;
    }
    if (!writeAll(write, *out, tail.constData(), tail.size(), error)) return fail(*error);
    if (auto *save = qobject_cast<QSaveFile *>(out.get())) return TextFile::commit(*save, error);
    auto *file = static_cast<QFile *>(out.get());
    if (!TextFile::syncData(*file, error)) return fail(*error);
    file->close();
    if (file->rename(path)) return TextFile::syncFolder(QFileInfo(path).absolutePath(), error);
    const QString why = file->errorString();
    file->remove();
    if (nameTaken(path)) {
        if (taken) *taken = true;
    }
    *error = why;
    return false;
}

// The characters (all but CR and LF) of a file read to its end; -1 when it
// cannot be read.
qint64 charactersIn(QFile &file)
{
    QByteArray chunk(CopyChunk, Qt::Uninitialized);
    qint64 characters = 0;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) return -1;
        if (n == 0) return characters;
        characters += n - lineEndBytes(chunk, n);
    }
}
} // namespace

FileProblem FileProblem::at(const QString &path, const QString &system, qint64 needed, bool folderWasThere)
{
    FileProblem p;
    p.system = system;
    const QFileInfo file(path);
    const QString folderPath = file.absolutePath();
    const QFileInfo folder(folderPath);
    if (!folder.isDir()) {
        p.kind = folderWasThere ? FolderGone : FolderMissing;
        p.folder = QDir::toNativeSeparators(folderPath);
        return p;
    }
    if (file.isDir()) {
        p.kind = NameIsFolder;
        return p;
    }
    const QStorageInfo storage(folderPath);
    if (storage.isValid() && storage.isReadOnly()) {
        p.kind = ReadOnlyDisk;
        return p;
    }
    if (!folder.isWritable() || (file.exists() && !file.isWritable())) {
        p.kind = NoPermission;
        p.folder = QDir::toNativeSeparators(folderPath);
        return p;
    }
    if (storage.isValid() && storage.bytesAvailable() < needed + CopyChunk) {
        p.kind = DiskFull;
        return p;
    }
    p.kind = Other;
    return p;
}

ReceiveCapture::ReceiveCapture() : Write(systemWrite) {}

// A stream still there when the capture ends is kept, never thrown away.
ReceiveCapture::~ReceiveCapture()
{
    if (!Stream) return;
    QString error;
    keepPartial(&error);
}

void ReceiveCapture::setDiskWrite(DiskWrite write)
{
    Write = write ? std::move(write) : DiskWrite(systemWrite);
}

QString ReceiveCapture::keepFolder()
{
    return QDir(Platform::dataFolder()).filePath(QStringLiteral("unsaved"));
}

bool ReceiveCapture::streamTo(const QString &target, QString *error, const QString &folder)
{
    discardStream();
    Leftovers.clear();
    Target = QFileInfo(target).absoluteFilePath();
    if (QFileInfo(Target).isDir()) {
        *error = QStringLiteral("this is a folder");
        return false;
    }
    const QString base = folder.isEmpty() ? Target : QDir(folder).filePath(QFileInfo(Target).fileName());
    keepLeftovers(QFileInfo(base).absolutePath());
    // Created anew, never over a file that is there (another window's
    // stream); open for reading too, so that what it holds can be copied
    // through it; locked, so that it is never taken for a leftover.
    for (int i = 1; !Stream; ++i) {
        const QString path = numberedName(base + QStringLiteral(".receiving"), i, false);
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            TextFile::lockExclusively(*file);
            Stream = std::move(file);
        } else if (!nameTaken(path) || i >= MostNames) {
            *error = file->errorString();
            return false;
        }
    }
    StreamError.clear();
    Unwritten.clear();
    Written = 0;
    OnDiskCharacters = 0;
    Streamed = true;
    StreamHash.reset();
    Staged = 0;
    return true;
}

// "R300.nc.receiving", "R300.nc.receiving-2" ... that no program holds: a
// crash (or a power cut) left them. Each is kept as "R300.nc.partial" (a
// free name); an empty one is removed.
void ReceiveCapture::keepLeftovers(const QString &folder)
{
    static const QRegularExpression streamName(QStringLiteral("^(.+)\\.receiving(-\\d+)?$"));
    const QDir dir(folder);
    bool changed = false;
    for (const QString &name : dir.entryList({QStringLiteral("*.receiving*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = streamName.match(name);
        if (!match.hasMatch()) continue;
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !TextFile::lockExclusively(file)) continue; // being written
        const qint64 characters = charactersIn(file);
        const qint64 size = file.size();
        file.close();
        if (size == 0) {
            changed = QFile::remove(path) || changed;
            continue;
        }
        const QString kept =
            firstFreeName(dir.filePath(match.captured(1) + QStringLiteral(".partial")), false, {});
        if (characters < 0 || kept.isEmpty() || !QFile::rename(path, kept)) continue;
        changed = true;
        Leftovers.append({path, kept, characters});
    }
    if (changed) TextFile::syncFolder(folder);
}

QString ReceiveCapture::streamPath() const
{
    return Stream ? Stream->fileName() : QString();
}

// Finished bytes of the program go to the stream (and into its hash).
void ReceiveCapture::stage(const QByteArray &bytes)
{
    Unwritten += bytes;
    StreamHash.add(bytes);
    Staged += bytes.size();
}

QString ReceiveCapture::sha256() const
{
    if (Streamed) return StreamHash.hex();
    RunningSha256 hash;
    hash.add(fileBytes());
    return hash.hex();
}

void ReceiveCapture::recordTransfer(const TransferPlace &place, const QString &path, TransferResult result,
                                    const QString &reason) const
{
    TransferRecord r;
    r.startMs = StartedMs;
    r.place = place;
    r.direction = TransferDirection::Receive;
    r.path = path.isEmpty() ? Target : path;
    r.bytes = Streamed ? Staged : fileBytes().size();
    r.sha256 = sha256();
    r.result = result;
    r.reason = reason;
    TransferRecorder::submit(r);
}

void ReceiveCapture::newLine()
{
    if (Stream && !Lines.isEmpty()) stage(Lines.last() + "\r\n");
    Lines.append(QByteArray());
    if (Stream && Lines.size() > 2 * ShownLines) trimShown();
}

void ReceiveCapture::trimShown()
{
    const qsizetype drop = Lines.size() - ShownLines;
    Lines.remove(0, drop);
    FirstLine += drop;
}

// Writes what waits, at the end of what the stream holds (a copy read
// through the stream moves its position), until the disk refuses: the write
// that takes nothing carries the system's reason (a full disk), one that
// takes a part does not.
bool ReceiveCapture::flushStream()
{
    if (!Stream || Unwritten.isEmpty()) return true;
    if (!Stream->isOpen()) return false;
    while (!Unwritten.isEmpty()) {
        QString why;
        qint64 n = -1;
        if (Stream->pos() == Written || Stream->seek(Written))
            n = Write(*Stream, Unwritten.constData(), Unwritten.size(), &why);
        else
            why = Stream->errorString();
        if (n <= 0) {
            StreamError = why.isEmpty() ? QStringLiteral("the disk took nothing") : why;
            return false;
        }
        OnDiskCharacters += n - lineEndBytes(Unwritten, n);
        Written += n;
        Unwritten.remove(0, n);
    }
    StreamError.clear();
    return true;
}

bool ReceiveCapture::writePending()
{
    return flushStream();
}

qsizetype ReceiveCapture::feed(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == Nc::DC2) {
            if (State == Saving || State == Unsaved) {
                ++Refused; // the finished program has not been saved yet
                continue;
            }
            if (State == Saved) {
                Lines.clear();
                FirstLine = 0;
                Count = 0;
                StreamHash.reset();
                Staged = 0;
            }
            if (State != Receiving) StartedMs = TransferRecorder::nowMs();
            State = Receiving;
            // A DC2 within a program starts a line, never a blank one.
            if (Lines.isEmpty() || !isBlankLine(Lines.last())) newLine();
        } else if (c == Nc::DC4 && State == Receiving && !Lines.isEmpty()) {
            if (isBlankLine(Lines.last()))
                Lines.removeLast();
            else if (Stream)
                stage(Lines.last() + "\r\n");
            State = Saving;
            flushStream();
            return i + 1;
        }
        if (State != Receiving) continue;
        if (c == static_cast<unsigned char>(Nc::EiaEndOfRecord)) Eia = true;
        if (Eia) {
            // Unknown codes become NUL, a control character, and are dropped.
            const char16_t ch = EiaToAscii(c, 0);
            c = ch < 256 ? static_cast<unsigned char>(ch) : 0;
        }
        if (c == ':') c = 'O';
        if (c == static_cast<unsigned char>(Nc::LF)) {
            if (!Lines.isEmpty() && !isBlankLine(Lines.last())) newLine();
        } else if (c >= 33 && c <= 254) {
            if (Lines.isEmpty()) newLine();
            Lines.last().append(static_cast<char>(c));
            ++Count;
        }
    }
    flushStream();
    return size;
}

QByteArray ReceiveCapture::fileBytes() const
{
    QByteArray bytes;
    for (const QByteArray &line : Lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

qint64 ReceiveCapture::fileSize() const
{
    if (!Stream) return fileBytes().size();
    return Written + Unwritten.size();
}

void ReceiveCapture::closeStream()
{
    Stream->close();
    Stream.reset();
    Unwritten.clear();
    StreamError.clear();
}

bool ReceiveCapture::place(const QString &path, bool replace, QString *error, bool *taken)
{
    bool ignored = false;
    if (!taken) taken = &ignored;
    *taken = false;
    if (!replace && nameTaken(path)) {
        *taken = true;
        return false;
    }
    if (!Stream) {
        QBuffer buffer;
        buffer.setData(fileBytes());
        buffer.open(QIODevice::ReadOnly);
        return copyTo(buffer, buffer.size(), QByteArray(), path, replace, Write, error, taken);
    }
    const QString streamName = Stream->fileName();
    const bool beside = QFileInfo(streamName).absolutePath() == QFileInfo(path).absolutePath();
    if (!flushStream()) {
        // The disk the stream is on takes nothing: a copy beside it would
        // not fit either (one elsewhere may).
        if (beside) {
            *error = StreamError;
            return false;
        }
    } else if (beside && QFileInfo::exists(streamName)) {
        // The cheap way, the usual one: the stream lies beside `path` and
        // took every line, so it is renamed, once its data are on the disk.
        if (!TextFile::syncData(*Stream, error)) return false;
        if (replace) {
            if (QFileInfo::exists(path)) QFile::setPermissions(streamName, QFileInfo(path).permissions());
            if (TextFile::replace(streamName, path, error)) {
                closeStream();
                return true;
            }
        } else {
            if (QFile::rename(streamName, path)) {
                closeStream();
                return TextFile::syncFolder(QFileInfo(path).absolutePath(), error);
            }
            if (nameTaken(path)) {
                *taken = true;
                return false;
            }
        }
    }
    // Else a copy of what the stream holds, read through the open file: its
    // data are there even when its name went away with its folder (and on a
    // system that renames no open file). Then the stream's name goes, where
    // it is still the stream's.
    if (!copyTo(*Stream, Written, Unwritten, path, replace, Write, error, taken)) return false;
    const qint64 size = Written;
    closeStream();
    if (const QFileInfo left(streamName); left.exists() && left.size() == size) QFile::remove(streamName);
    return true;
}

bool ReceiveCapture::save(const QString &path, QString *error)
{
    return place(path, true, error, nullptr);
}

std::optional<QString> ReceiveCapture::placeUnderFreeName(const QString &path, bool beforeSuffix,
                                                          const QStringList &reserved, QString *error)
{
    for (int n = 1; n < MostNames; ++n) {
        const QString candidate = firstFreeName(path, beforeSuffix, reserved, n);
        if (candidate.isEmpty()) break;
        bool taken = false;
        if (place(candidate, false, error, &taken)) return candidate;
        if (!taken) return std::nullopt;
    }
    *error = QStringLiteral("no free name for %1").arg(path);
    return std::nullopt;
}

std::optional<QString> ReceiveCapture::saveUnderFreeName(const QString &path, const QStringList &reserved,
                                                         QString *error)
{
    return placeUnderFreeName(QFileInfo(path).absoluteFilePath(), true, reserved, error);
}

QString ReceiveCapture::freeName(const QString &path, const QStringList &reserved)
{
    return firstFreeName(QFileInfo(path).absoluteFilePath(), true, reserved);
}

std::optional<QString> ReceiveCapture::keepAs(const QString &name, bool beforeSuffix,
                                              const QStringList &reserved, QString *error, QString *triedPath)
{
    const QString beside = QFileInfo(Target).absolutePath();
    if (triedPath) *triedPath = QDir(beside).filePath(name);
    if (QFileInfo(beside).isDir()) {
        if (auto kept = placeUnderFreeName(QDir(beside).filePath(name), beforeSuffix, reserved, error))
            return kept;
    }
    const QString folder = keepFolder();
    if (triedPath) *triedPath = QDir(folder).filePath(name);
    const bool made = !QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1 cannot be created").arg(folder);
        return std::nullopt;
    }
    if (made) TextFile::syncFolder(QFileInfo(folder).absolutePath());
    return placeUnderFreeName(QDir(folder).filePath(name), beforeSuffix, {}, error);
}

std::optional<QString> ReceiveCapture::keepPartial(QString *error, QString *triedPath)
{
    if (!Stream && (Count == 0 || State == Saved || Target.isEmpty())) return std::nullopt;
    if (Count == 0) {
        State = Saved; // nothing more goes into it
        discardStream();
        return std::nullopt;
    }
    // The line under way ends here (once: a second try finds it ended).
    if (Stream && State == Receiving && !Lines.isEmpty() && !isBlankLine(Lines.last())) newLine();
    if (!Stream && !Lines.isEmpty() && isBlankLine(Lines.last())) Lines.removeLast();
    const std::optional<QString> kept =
        keepAs(QFileInfo(Target).fileName() + QStringLiteral(".partial"), false, {}, error, triedPath);
    if (kept) State = Saved;
    return kept;
}

std::optional<QString> ReceiveCapture::keep(const QStringList &reserved, QString *error, QString *triedPath)
{
    const std::optional<QString> kept =
        keepAs(QFileInfo(Target).fileName(), true, reserved, error, triedPath);
    if (kept) State = Saved;
    return kept;
}

std::optional<QString> ReceiveCapture::keepWhatIsOnDisk(QString *error)
{
    if (!Stream) return std::nullopt;
    State = Saved; // over, whatever happens
    Unwritten.clear();
    const QString streamName = Stream->fileName();
    const QString folder = QFileInfo(streamName).absolutePath();
    if (Written == 0 || !QFileInfo::exists(streamName)) {
        if (Written > 0) *error = QStringLiteral("%1 is gone").arg(QDir::toNativeSeparators(streamName));
        discardStream();
        return std::nullopt;
    }
    TextFile::syncData(*Stream, error);
    const QString kept = firstFreeName(
        QDir(folder).filePath(QFileInfo(Target).fileName() + QStringLiteral(".partial")), false, {});
    // Where it cannot be renamed, it stays under its own name.
    const QString at = !kept.isEmpty() && QFile::rename(streamName, kept) ? kept : streamName;
    TextFile::syncFolder(folder, error);
    closeStream();
    return at;
}

void ReceiveCapture::discardStream()
{
    if (!Stream) return;
    Stream->close();
    Stream->remove();
    Stream.reset();
    Unwritten.clear();
}

// --- ReceivedPrograms ------------------------------------------------------------------------

ReceivedPrograms::ReceivedPrograms()
{
    Programs.push_back(Program{std::make_unique<ReceiveCapture>(), QString(), QString(), FileProblem()});
}

void ReceivedPrograms::setDiskWrite(ReceiveCapture::DiskWrite write)
{
    Write = std::move(write);
    for (Program &p : Programs)
        p.capture->setDiskWrite(Write);
}

bool ReceivedPrograms::start(const QString &target, FileProblem *problem)
{
    Program &first = Programs.front();
    first.target = QFileInfo(target).absoluteFilePath();
    Chosen = first.target;
    QString error;
    const bool streamed = first.capture->streamTo(first.target, &error);
    Leftovers += first.capture->leftovers();
    if (streamed) return true;
    *problem = FileProblem::at(first.target, error, 0, false);
    return false;
}

QList<ReceiveCapture::Leftover> ReceivedPrograms::takeLeftovers()
{
    return std::exchange(Leftovers, {});
}

bool ReceivedPrograms::waitsForDisk() const
{
    for (const Program &p : Programs)
        if (p.capture->waitsForDisk() || p.saveWaitsForDisk) return true;
    return false;
}

QList<ReceivedPrograms::Event> ReceivedPrograms::retryWrites()
{
    QList<Event> events;
    for (int i = 0; i < size(); ++i) {
        Program &p = Programs.at(static_cast<size_t>(i));
        if (!p.capture->writePending() || !p.saveWaitsForDisk) continue;
        p.saveWaitsForDisk = false;
        if (p.capture->status() == ReceiveCapture::Unsaved)
            events.append({save(i) ? Happening::Saved : Happening::SaveFailed, i});
    }
    return events;
}

QList<ReceivedPrograms::Event> ReceivedPrograms::feed(const QByteArray &bytes)
{
    QList<Event> events;
    qsizetype done = 0;
    while (done < bytes.size()) {
        ReceiveCapture &capture = *Programs.back().capture;
        if (capture.status() == ReceiveCapture::Saved || capture.status() == ReceiveCapture::Unsaved) {
            // Once all is saved nothing more is taken; while a program waits,
            // the next one begins at its DC2, in a capture of its own.
            if (allSaved()) break;
            const qsizetype next = bytes.indexOf(Nc::DC2, done);
            if (next < 0) break;
            beginNext();
            events.append({Happening::Began, current()});
            done = next;
            continue;
        }
        done += capture.feed(bytes.constData() + done, bytes.size() - done);
        if (capture.status() == ReceiveCapture::Saving) {
            const int i = current();
            events.append({save(i) ? Happening::Saved : Happening::SaveFailed, i});
        }
    }
    return events;
}

QStringList ReceivedPrograms::reservedNames(int except) const
{
    QStringList names{Chosen};
    for (int i = 0; i < size(); ++i)
        if (i != except && program(i).savedAs.isEmpty()) names << program(i).target;
    return names;
}

void ReceivedPrograms::beginNext()
{
    Program next;
    next.capture = std::make_unique<ReceiveCapture>();
    next.capture->setDiskWrite(Write);
    next.capture->setEiaMode(currentCapture().eiaMode());
    next.target = ReceiveCapture::freeName(Chosen, reservedNames(-1));
    // Beside the target; where its folder takes nothing, in the keep folder;
    // where no folder does, in memory.
    QString error;
    if (!next.capture->streamTo(next.target, &error) && QDir().mkpath(ReceiveCapture::keepFolder()))
        next.capture->streamTo(next.target, &error, ReceiveCapture::keepFolder());
    Leftovers += next.capture->leftovers();
    Programs.push_back(std::move(next));
}

bool ReceivedPrograms::save(int i)
{
    Program &p = Programs.at(static_cast<size_t>(i));
    QString error;
    std::optional<QString> saved;
    if (i == 0) {
        if (p.capture->save(p.target, &error)) saved = p.target;
    } else {
        saved = p.capture->saveUnderFreeName(Chosen, reservedNames(i), &error);
    }
    if (!saved) {
        p.capture->markSaveFailed();
        p.problem = FileProblem::at(p.target, error, p.capture->fileSize());
        p.saveWaitsForDisk = p.capture->waitsForDisk();
        return false;
    }
    p.capture->markSaved();
    p.target = p.savedAs = *saved;
    p.problem = FileProblem();
    p.capture->recordTransfer(Place, p.savedAs, TransferResult::Complete);
    return true;
}

QList<int> ReceivedPrograms::unsaved() const
{
    QList<int> waiting;
    for (int i = 0; i < size(); ++i)
        if (program(i).capture->status() == ReceiveCapture::Unsaved) waiting << i;
    return waiting;
}

bool ReceivedPrograms::allSaved() const
{
    for (const Program &p : Programs)
        if (p.capture->status() != ReceiveCapture::Saved) return false;
    return true;
}

bool ReceivedPrograms::saveAs(int i, const QString &path)
{
    if (i < 0 || i >= size()) return false;
    Program &p = Programs.at(static_cast<size_t>(i));
    if (p.capture->status() != ReceiveCapture::Unsaved) return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString error;
    if (!p.capture->save(absolute, &error)) {
        p.problem = FileProblem::at(absolute, error, p.capture->fileSize(), false);
        return false;
    }
    p.capture->markSaved();
    p.target = p.savedAs = absolute;
    p.problem = FileProblem();
    p.capture->recordTransfer(Place, p.savedAs, TransferResult::Complete);
    return true;
}

ReceivedPrograms::Unfinished ReceivedPrograms::keepUnfinished(bool evenPartly)
{
    Unfinished u;
    ReceiveCapture &c = *Programs.back().capture;
    if (c.status() != ReceiveCapture::Waiting && c.status() != ReceiveCapture::Receiving) return u;
    u.begun = c.status() == ReceiveCapture::Receiving;
    u.count = c.count();
    QString error, tried;
    u.kept = c.keepPartial(&error, &tried);
    if (u.kept) Programs.back().savedAs = *u.kept;
    if (!u.kept && u.count > 0) {
        u.problem = keepProblem(c, tried, error);
        if (evenPartly) {
            const qint64 onDisk = c.charactersOnDisk();
            u.kept = c.keepWhatIsOnDisk(&error);
            u.lost = u.kept ? u.count - onDisk : u.count;
            if (u.kept) Programs.back().savedAs = *u.kept;
        }
    }
    if (u.begun && u.count > 0) {
        const QString why = u.problem.isNone() ? error : (u.problem.system.isEmpty() ? error : u.problem.system);
        if (u.kept)
            c.recordTransfer(Place, *u.kept, TransferResult::Partial,
                             u.lost > 0 ? QStringLiteral("the program did not end; %1 characters lost: %2")
                                              .arg(u.lost)
                                              .arg(why)
                                        : QStringLiteral("the program did not end (no DC4)"));
        else
            c.recordTransfer(Place, QString(), TransferResult::Failed,
                             QStringLiteral("the program did not end and could not be kept: %1").arg(why));
    }
    return u;
}

QList<int> ReceivedPrograms::keepUnsaved()
{
    QList<int> kept;
    for (int i : unsaved()) {
        Program &p = Programs.at(static_cast<size_t>(i));
        QString error, tried;
        if (const std::optional<QString> path = p.capture->keep(reservedNames(i), &error, &tried)) {
            p.target = p.savedAs = *path;
            p.problem = FileProblem();
            kept << i;
            p.capture->recordTransfer(Place, *path, TransferResult::Complete,
                                      QStringLiteral("kept under another name: %1").arg(*path));
        } else {
            p.problem = keepProblem(*p.capture, tried, error);
        }
    }
    return kept;
}

// Why a capture could be kept nowhere: a disk that takes nothing is the
// first reason (every place tried after it failed too), else the reason of
// the place tried last.
FileProblem ReceivedPrograms::keepProblem(const ReceiveCapture &c, const QString &tried, const QString &error)
{
    if (c.waitsForDisk()) return FileProblem::at(c.streamPath(), c.streamError(), c.fileSize());
    return FileProblem::at(tried, error, c.fileSize(), false);
}
