#include "AutoModeRequest.h"

#include "AutoModeReceiver.h"
#include "BeneathFolder.h"
#include "CommaText.h"
#include "NcFraming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace {

const QString Success = QStringLiteral("SUCCESS");
const QString Error = QStringLiteral("ERROR");
const QString Read = QStringLiteral("READ");
const QString Save = QStringLiteral("SAVE");

// The text from the fourth character up to the first ")" (or the end).
QString explicitValue(const QString &line)
{
    const qsizetype close = line.indexOf(QLatin1Char(')'), 3);
    return close < 0 ? line.mid(3) : line.mid(3, close - 3);
}

bool isExplicit(const QString &line)
{
    return line.startsWith(QLatin1Char('(')) && line.size() >= 3 && line.at(2) == QLatin1Char('=');
}

// The number of a numbered line: "(P3)" and "P3" give 3.
std::optional<int> lineNumber(const QString &line)
{
    bool ok = false;
    const int n =
        line.startsWith(QLatin1Char('(')) ? line.mid(2, line.size() - 3).toInt(&ok) : line.mid(1).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Control characters: C0, DEL and C1 (bytes from the line arrive as Latin-1).
bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

bool hasControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isControl);
}

bool hasParentStep(const QString &path)
{
    const QStringList parts = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

// `path` is `root` or lies below it, as text; the rest in `relative`.
bool below(const QString &path, const QString &root, QString *relative)
{
    if (root.isEmpty()) return false;
    if (path.compare(root, PathCase) == 0) {
        relative->clear();
        return true;
    }
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(prefix, PathCase)) return false;
    *relative = path.mid(prefix.size());
    return true;
}

QString withDelimiter(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The lines of a pane's text (LF line ends; a last line may have none).
class Lines
{
public:
    explicit Lines(const QByteArray &text) : Text(text) {}
    bool next(QString *line)
    {
        if (At >= Text.size()) return false;
        qsizetype end = Text.indexOf('\n', At);
        if (end < 0) end = Text.size();
        *line = QString::fromLatin1(Text.constData() + At, end - At);
        At = end + 1;
        return true;
    }

private:
    const QByteArray &Text;
    qsizetype At = 0;
};

// The program as stored: every line ended by CR LF.
QByteArray storedBytes(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() + text.count('\n') + 2);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    if (!text.endsWith('\n')) bytes += "\r\n";
    return bytes;
}

// The reason of a refusal for the log.
QString refusedBecause(const QString &why)
{
    return QStringLiteral("refused: ") + why;
}

} // namespace

QString DeviceCodeText(int deviceCode)
{
    return QStringLiteral("%1").arg(deviceCode & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

int DeviceIndex(int deviceCode)
{
    for (int i = 0; i < 8; ++i)
        if (deviceCode == (1 << i)) return i;
    return -1;
}

QString ShownText(const QString &text)
{
    if (!hasControl(text)) return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (QChar c : text) {
        if (isControl(c))
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString AutoModeLogLine(const AutoModeLogEntry &entry, const QDateTime &when)
{
    QString device;
    if (entry.deviceCode == 0) {
        device = QStringLiteral("Device");
    } else {
        const int index = DeviceIndex(entry.deviceCode);
        device = QStringLiteral("Device[%1]").arg(index < 0 ? QString() : QString::number(index));
    }
    QString line = QStringLiteral("%1 %2 %3 %4:%5")
                       .arg(entry.status, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), device,
                            entry.operation, QDir::toNativeSeparators(entry.path));
    if (!entry.reason.isEmpty()) line += QStringLiteral(" (") + entry.reason + QLatin1Char(')');
    // One place for every log line: nothing from the line reaches the log as a control.
    return ShownText(line);
}

namespace {
// A text as a comment of a reply program: nothing in it may end the comment,
// the tape, or act as a control.
QByteArray commentText(const QString &text, bool sevenBit)
{
    QString comment = text.toUpper();
    for (QChar &c : comment) {
        if (c == QLatin1Char('%'))
            c = QLatin1Char('_');
        else if (c == QLatin1Char('('))
            c = QLatin1Char('[');
        else if (c == QLatin1Char(')'))
            c = QLatin1Char(']');
        else if (isControl(c) || (sevenBit && c.unicode() > 0x7F))
            c = QLatin1Char('?');
    }
    // As the system writes names (UTF-8 on Linux, the code page on Windows):
    // a folder named in Chinese arrives as such, not as "?".
    return "(" + comment.toLocal8Bit() + ")\r\n";
}
} // namespace

QByteArray ReplyProgram(const QString &status, const QString &path, const QString &operation,
                        const QString &replyNumber, bool sevenBit, const QString &reason)
{
    QByteArray p;
    p += Nc::DC2;
    p += "%\r\n";
    p += "O" + replyNumber.toLatin1() + "\r\n";
    p += "(" + status.toLatin1() + ")\r\n";
    p += "(" + operation.toLatin1() + ")\r\n";
    p += commentText(QDir::toNativeSeparators(path), sevenBit);
    if (!reason.isEmpty()) p += commentText(reason, sevenBit);
    p += "M30\r\n";
    p += "%";
    p += Nc::DC4;
    return p;
}

AutoModeRequests::AutoModeRequests(const QString &folder, const QString &mask, bool wireless)
    : Folder(QDir::fromNativeSeparators(folder)), Extension(mask.mid(1)), Wireless(wireless)
{
}

bool AutoModeRequests::isKeyLine(const QString &line, const QString &key)
{
    if (key.size() != 1) return false;
    return line.startsWith(QLatin1Char('(') + key) || line.startsWith(key);
}

bool AutoModeRequests::isRestartLine(const QString &line, const AutoModeOptions &options)
{
    return isKeyLine(line, options.restartKey) && !isKeyLine(line, options.pathKey) &&
           !isKeyLine(line, options.folderKey) && !isKeyLine(line, options.nameKey);
}

std::optional<RestartTarget> AutoModeRequests::restartValue(const QString &line)
{
    QString value = isExplicit(line)                      ? explicitValue(line)
                    : line.startsWith(QLatin1Char('(')) ? line.mid(2, line.size() - 3)
                                                          : line.mid(1);
    value = value.trimmed().toUpper();
    const bool byLine = value.startsWith(QLatin1Char('L'));
    if (byLine || value.startsWith(QLatin1Char('N'))) value = value.mid(1);
    if (value.isEmpty() || value.size() > 12 ||
        !std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; }))
        return std::nullopt;
    RestartTarget target;
    target.kind = byLine ? RestartTarget::Kind::Line : RestartTarget::Kind::Block;
    target.value = byLine ? value : QLatin1Char('N') + value;
    if (byLine && value.toLongLong() < 1) return std::nullopt;
    return target;
}

QString AutoModeRequests::pathValue(const QString &line, const QString &current,
                                    const AutoModeOptions &options) const
{
    if (isExplicit(line)) {
        // "#" stands for ":" (a colon cannot travel: it arrives as "O"). Where
        // the system has no drive letters the drive is dropped: D#/NC/JOBS
        // names /NC/JOBS.
        QString path = explicitValue(line);
        path.replace(QLatin1Char('#'), QLatin1Char(':'));
        path = QDir::fromNativeSeparators(path);
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() &&
            QFileInfo(path).isRelative())
            path = path.mid(2);
        return path;
    }
    const std::optional<int> n = lineNumber(line);
    if (!n) return current;
    if (*n == 0) return Folder;
    if (*n >= 1 && *n <= options.pathList.size() && !options.pathList.at(*n - 1).isEmpty())
        return QDir::fromNativeSeparators(options.pathList.at(*n - 1));
    return current;
}

QString AutoModeRequests::folderValue(const QString &line, const QString &current,
                                      const AutoModeOptions &options) const
{
    if (isExplicit(line)) return explicitValue(line);
    const std::optional<int> n = lineNumber(line);
    if (!n) return current;
    if (*n == 0) return QString();
    if (*n >= 1 && *n <= options.folderList.size()) return options.folderList.at(*n - 1);
    return current;
}

QString AutoModeRequests::nameValue(const QString &line)
{
    if (isExplicit(line)) return explicitValue(line);
    if (line.startsWith(QLatin1Char('('))) return QLatin1Char('O') + line.mid(2, line.size() - 3);
    return QLatin1Char('O') + line.mid(1);
}

QString AutoModeRequests::programName(const QString &numberLine, bool fromNote)
{
    const qsizetype open = numberLine.indexOf(QLatin1Char('('));
    if (!fromNote) return open < 0 ? numberLine : numberLine.left(open);
    if (open < 0) return numberLine;
    const qsizetype close = numberLine.indexOf(QLatin1Char(')'));
    return close > open ? numberLine.mid(open + 1, close - open - 1) : numberLine.mid(open + 1);
}

QString AutoModeRequests::refusal(const QString &folder, const QString &name,
                                  const AutoModeOptions &options) const
{
    if (name.isEmpty()) return QStringLiteral("no file name");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return QStringLiteral("the name holds a path separator");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the name is \"..\"");
    if (hasControl(name)) return QStringLiteral("the name holds a control character");
    if (hasControl(folder)) return QStringLiteral("the folder holds a control character");
    if (hasParentStep(folder)) return QStringLiteral("the folder holds \"..\"");
    if (QFileInfo(folder).isRelative()) return QStringLiteral("not a full path");
    QString root, relative;
    if (!locate(folder, options, &root, &relative))
        return QStringLiteral("outside the port folder and the path table");
    return QString();
}

bool AutoModeRequests::locate(const QString &folder, const AutoModeOptions &options, QString *root,
                              QString *relative) const
{
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    QStringList roots{Folder};
    roots += options.pathList;
    qsizetype best = -1;
    for (const QString &written : std::as_const(roots)) {
        if (written.trimmed().isEmpty()) continue;
        const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(written));
        if (QFileInfo(clean).isRelative()) continue;
        // As the operator wrote it, and as the system resolves it (a request
        // may name the folder a link of the operator's leads to).
        for (const QString &form : {clean, QFileInfo(clean).canonicalFilePath()}) {
            QString rest;
            if (form.size() > best && below(path, form, &rest)) {
                best = form.size();
                *root = form;
                *relative = rest;
            }
        }
    }
    return best >= 0;
}

AutoModeOutcome AutoModeRequests::handle(int deviceCode, const QStringList &lines,
                                         const AutoModeOptions &options, const QString &uncertain) const
{
    QByteArray text;
    for (const QString &line : lines)
        text += line.toLatin1() + '\n';
    return handleText(deviceCode, text, options, uncertain, false, AutoModeLimits::QueuedJobs);
}

AutoModeOutcome AutoModeRequests::handle(const AutoModeReception &reception, const AutoModeOptions &options,
                                         int room) const
{
    return handleText(reception.deviceCode, reception.text, options, reception.uncertain, reception.cut,
                      room);
}

AutoModeOutcome AutoModeRequests::handleText(int deviceCode, const QByteArray &text,
                                             const AutoModeOptions &options, const QString &uncertain,
                                             bool cut, int room) const
{
    const QString notCertain =
        uncertain.isEmpty() ? QString() : QStringLiteral("not certainly this machine's: ") + uncertain;
    AutoModeOutcome out;
    const QString hh = DeviceCodeText(deviceCode);
    const QString reply = options.replyNumber;
    QString first, numberLine;
    {
        Lines head(text);
        head.next(&first);
        head.next(&numberLine);
    }
    // A request cut short while it arrived can only be a read request (the
    // receiver cuts nothing else).
    out.read = cut || numberLine == QLatin1Char('O') + options.readNumber;
    const QString operation = out.read ? Read : Save;
    auto job = [&](const QString &text, const std::shared_ptr<QFile> &file = nullptr) {
        out.jobs << text;
        out.files << file;
    };
    auto log = [&](const QString &status, const QString &file, const QString &reason = QString()) {
        out.log.append({status, deviceCode, operation, file, reason});
    };
    auto replyJob = [&](const QString &status, const QString &file) {
        job(CommaTextJoin({status, hh, file, operation, reply}));
    };

    if (Wireless) job(QStringLiteral("MARK,") + hh);
    QString base = withDelimiter(Folder);
    QString sub;
    auto follow = [&](const QString &line) {
        if (isKeyLine(line, options.pathKey)) base = withDelimiter(pathValue(line, base, options));
        if (isKeyLine(line, options.folderKey)) sub = folderValue(line, sub, options);
    };
    auto fileFor = [&](const QString &name) {
        const QString folder = sub.isEmpty() ? base : withDelimiter(base + sub);
        return folder + name + Extension;
    };
    auto folderOf = [&] { return sub.isEmpty() ? base : base + sub; };
    // The served folders, each opened once for the request.
    QHash<QString, std::shared_ptr<BeneathFolder>> opened;
    auto served = [&](const QString &root) {
        std::shared_ptr<BeneathFolder> &folder = opened[root];
        if (!folder) folder = std::make_shared<BeneathFolder>(root);
        return folder;
    };

    // The jobs a reply needs: itself and, on a wireless line, the adapter
    // pointed at the machine and back.
    const int around = Wireless ? 2 : 0;
    const bool replyFits = 1 + around <= room;

    if (out.read) {
        if (!replyFits) {
            out.full = true;
            out.jobs.clear();
            out.files.clear();
            return out;
        }
        // Bounded before anything is opened: a request that asks for more
        // than the limit, or than the queue can take, is refused whole.
        int names = 0, restarts = 0;
        QString line, restartLine;
        Lines count(text);
        for (int i = 0; count.next(&line) && names <= AutoModeLimits::NameLines; ++i) {
            if (i >= 2 && isKeyLine(line, options.nameKey)) ++names;
            if (i >= 2 && isRestartLine(line, options) && ++restarts == 1) restartLine = line;
        }
        QString tooMuch;
        if (cut)
            tooMuch = QStringLiteral("the request is longer than %1 bytes; nothing is served")
                          .arg(AutoModeReceiver::ReadRequestCap);
        else if (names > AutoModeLimits::NameLines)
            tooMuch = QStringLiteral("the request names more than %1 programs; nothing is served")
                          .arg(AutoModeLimits::NameLines);
        else if (names + around > room)
            tooMuch =
                QStringLiteral("the queue of this line has room for %1 more jobs, the request needs %2; "
                               "nothing is served")
                    .arg(room)
                    .arg(names + around);
        else if (restarts > 0 && (restarts > 1 || names != 1))
            tooMuch = QStringLiteral("a restart goes with one program: the request has %1 name lines and %2 "
                                     "restart lines; nothing is served")
                          .arg(names)
                          .arg(restarts);
        if (!tooMuch.isEmpty()) {
            out.jobs.clear();
            out.files.clear();
            log(Error, withDelimiter(Folder), tooMuch);
            if (options.errorReply) {
                if (Wireless) job(QStringLiteral("MARK,") + hh);
                replyJob(Error, withDelimiter(Folder));
                if (Wireless) job(QStringLiteral("MARK,FF"));
            }
            return out;
        }

        Lines lines(text);
        lines.next(&line);
        lines.next(&line);
        bool named = false;
        while (lines.next(&line)) {
            follow(line);
            if (!isKeyLine(line, options.nameKey)) continue;
            named = true;
            const QString name = nameValue(line) + Extension;
            const QString file = fileFor(nameValue(line));
            QString refused = refusal(folderOf(), name, options);
            if (refused.isEmpty() && !notCertain.isEmpty()) {
                log(Error, file, notCertain);
                if (options.errorReply) replyJob(Error, file);
                continue;
            }
            std::unique_ptr<QFile> program;
            BeneathFolder::Result opening;
            if (refused.isEmpty()) {
                QString root, relative;
                locate(folderOf(), options, &root, &relative);
                const std::shared_ptr<BeneathFolder> folder = served(root);
                opening = folder->isOpen()
                              ? folder->openFile(
                                    relative.isEmpty() ? name : relative + QLatin1Char('/') + name, &program)
                              : BeneathFolder::Result{BeneathFolder::Outcome::Failed, folder->error()};
                using O = BeneathFolder::Outcome;
                if (opening.outcome == O::Link || opening.outcome == O::Refused ||
                    opening.outcome == O::NotFile)
                    refused = opening.reason;
            }
            if (!refused.isEmpty()) {
                log(Error, file, refusedBecause(refused));
                if (options.errorReply) replyJob(Error, file);
            } else if (program && restarts > 0) {
                restartOf(out, deviceCode, file, std::shared_ptr<QFile>(std::move(program)), restartLine,
                          options);
            } else if (program) {
                job(CommaTextJoin({QStringLiteral("SEND"), hh, file, Read}),
                    std::shared_ptr<QFile>(std::move(program)));
                log(Success, file);
            } else if (opening.outcome == BeneathFolder::Outcome::Missing) {
                if (options.errorReply) {
                    replyJob(Error, file);
                    log(Error, file);
                }
            } else {
                // There, but the system would not open it (permissions, too many open files).
                log(Error, file, QStringLiteral("cannot be opened: ") + opening.reason);
                if (options.errorReply) replyJob(Error, file);
            }
        }
        if (!named) {
            // Asked for nothing the keyword names (a name line with another
            // letter): the machine is told, never left waiting in silence.
            const QString folder = withDelimiter(folderOf());
            log(Error, folder, QStringLiteral("no line names a program with the name keyword \"%1\"").arg(options.nameKey));
            if (options.errorReply) replyJob(Error, folder);
        }
    } else {
        const QString name = programName(numberLine, options.note);
        Lines lines(text);
        QString line;
        for (int i = 0; lines.next(&line); ++i)
            if (i >= 2) follow(line);
        const QString folder = folderOf();
        const QString file = fileFor(name);
        QString refused = refusal(folder, name + Extension, options);
        QString error, stored;
        qint64 storedSize = 0;
        RunningSha256 storedSha;
        if (refused.isEmpty()) {
            // The folder beneath its served folder, no link on the way; only
            // the folder the program goes into is made, when it is not there.
            QString root, relative;
            locate(folder, options, &root, &relative);
            const std::shared_ptr<BeneathFolder> top = served(root);
            BeneathFolder target;
            BeneathFolder::Result r =
                top->isOpen() ? top->openFolder(relative, !relative.isEmpty(), &target)
                              : BeneathFolder::Result{BeneathFolder::Outcome::Failed, top->error()};
            using O = BeneathFolder::Outcome;
            if (r.ok()) {
                const QByteArray bytes = storedBytes(text);
                storedSize = bytes.size();
                storedSha.add(bytes);
                const QString wanted = name + Extension;
                if (!notCertain.isEmpty()) {
                    // What arrived is kept, never as the program itself.
                    r = target.storeNew(
                        [&](int n) {
                            return wanted + (n == 0 ? QStringLiteral(".partial")
                                                    : QStringLiteral(".partial-%1").arg(n + 1));
                        },
                        bytes, &stored);
                } else if (options.cover) {
                    r = target.storeReplacing(wanted, bytes);
                    stored = wanted;
                } else {
                    // The first free name, claimed at once: another program
                    // (another port, the window and the server) cannot take
                    // it meanwhile. A name that a link has is not free.
                    const qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
                    const QString stem = dot >= 0 ? wanted.left(dot) : wanted;
                    const QString ext = dot >= 0 ? wanted.mid(dot) : QString();
                    r = target.storeNew(
                        [&](int n) {
                            if (n == 0) return wanted;
                            return n <= 9999 ? stem + QLatin1Char('-') + QString::number(n) + ext : QString();
                        },
                        bytes, &stored);
                }
            }
            if (r.outcome == O::Link || r.outcome == O::Refused || r.outcome == O::Missing)
                refused = r.reason;
            else if (!r.ok())
                error = r.reason.isEmpty() ? QStringLiteral("the file cannot be written") : r.reason;
        }
        const QString storedFile = stored.isEmpty() ? file : withDelimiter(folder) + stored;
        if (!refused.isEmpty()) {
            log(Error, file, refusedBecause(refused));
            if (options.saveReply) replyJob(Error, file);
        } else if (!notCertain.isEmpty()) {
            log(Error, file,
                notCertain + (error.isEmpty()
                                  ? QStringLiteral("; kept as ") + QDir::toNativeSeparators(storedFile)
                                  : QStringLiteral("; not kept: ") + error));
            if (options.saveReply) replyJob(Error, file);
        } else if (error.isEmpty()) {
            if (options.saveReply) replyJob(Success, storedFile);
            log(Success, storedFile);
        } else {
            log(Error, file, QStringLiteral("not stored: ") + error);
            out.problems << ShownText(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), error));
            if (options.saveReply) replyJob(Error, file);
        }
        TransferRecord &saved = out.saved.emplace();
        saved.direction = TransferDirection::Receive;
        saved.path = storedFile;
        saved.result = !refused.isEmpty() ? TransferResult::Refused
                       : !error.isEmpty() ? TransferResult::Failed
                       : !notCertain.isEmpty() ? TransferResult::Partial
                                               : TransferResult::Complete;
        saved.reason = !refused.isEmpty() ? refusedBecause(refused) : !error.isEmpty() ? error : notCertain;
        if (saved.result == TransferResult::Complete || saved.result == TransferResult::Partial) {
            saved.bytes = storedSize;
            saved.sha256 = storedSha.hex();
        }
    }
    if (Wireless) job(QStringLiteral("MARK,FF"));
    if (out.restart) {
        // Its jobs are queued once it is planned.
        out.jobs.clear();
        out.files.clear();
    }
    if (!replyFits) {
        // A save is stored, but the queue takes no reply for it.
        out.full = true;
        out.jobs.clear();
        out.files.clear();
    }
    return out;
}

void AutoModeRequests::restartOf(AutoModeOutcome &out, int deviceCode, const QString &file,
                                 const std::shared_ptr<QFile> &program, const QString &line,
                                 const AutoModeOptions &options)
{
    const std::optional<RestartTarget> target = restartValue(line);
    if (!target) {
        out.log.append({Error, deviceCode, Read, file,
                        QStringLiteral("the restart line \"%1\" names no block (N84210) or line (L1204377); "
                                       "nothing is sent")
                            .arg(line)});
        if (options.errorReply) {
            out.jobs << CommaTextJoin({Error, DeviceCodeText(deviceCode), file, Read, options.replyNumber,
                                       QStringLiteral("restart line %1 names no block").arg(line)});
            out.files << nullptr;
        }
        return;
    }
    const QString asked = target->kind == RestartTarget::Kind::Line
                              ? QStringLiteral("line ") + target->value
                              : target->value;
    out.restart = AutoModeRestartAsk{deviceCode, file, program, *target, asked};
}
