#include "AutoModeRequest.h"

#include "CommaText.h"
#include "NcFraming.h"
#include "TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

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

bool hasControl(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

bool hasParentStep(const QString &path)
{
    const QStringList parts = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// A path with symbolic links resolved as far as it exists; the missing rest
// appended as written.
QString resolved(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) return QDir::cleanPath(path);
        rest.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) canonical = existing;
    for (const QString &part : rest)
        canonical += QLatin1Char('/') + part;
    return QDir::cleanPath(canonical);
}

bool inside(const QString &path, const QString &root)
{
    if (path == root) return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

QString withDelimiter(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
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
    return line;
}

QByteArray ReplyProgram(const QString &status, const QString &path, const QString &operation,
                        const QString &replyNumber)
{
    QByteArray p;
    p += Nc::DC2;
    p += "%\r\n";
    p += "O" + replyNumber.toLatin1() + "\r\n";
    p += "(" + status.toLatin1() + ")\r\n";
    p += "(" + operation.toLatin1() + ")\r\n";
    // The path as the system writes names (UTF-8 on Linux, the code page on
    // Windows): a folder named in Chinese arrives as such, not as "?".
    p += "(" + QDir::toNativeSeparators(path).toUpper().toLocal8Bit() + ")\r\n";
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
    const QString file = resolved(withDelimiter(folder) + name);
    QStringList roots{Folder};
    roots += options.pathList;
    for (const QString &root : roots) {
        if (root.trimmed().isEmpty()) continue;
        if (inside(file, resolved(QDir::fromNativeSeparators(root)))) return QString();
    }
    return QStringLiteral("outside the port folder and the path table");
}

AutoModeOutcome AutoModeRequests::handle(int deviceCode, const QStringList &lines,
                                         const AutoModeOptions &options, const QString &uncertain) const
{
    const QString notCertain =
        uncertain.isEmpty() ? QString() : QStringLiteral("not certainly this machine's: ") + uncertain;
    AutoModeOutcome out;
    const QString hh = DeviceCodeText(deviceCode);
    const QString reply = options.replyNumber;
    out.read = lines.value(1) == QLatin1Char('O') + options.readNumber;
    const QString operation = out.read ? Read : Save;
    auto log = [&](const QString &status, const QString &file, const QString &reason = QString()) {
        out.log.append({status, deviceCode, operation, file, reason});
    };
    auto replyJob = [&](const QString &status, const QString &file) {
        out.jobs << CommaTextJoin({status, hh, file, operation, reply});
    };

    if (Wireless) out.jobs << QStringLiteral("MARK,") + hh;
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

    if (out.read) {
        bool named = false;
        for (int i = 2; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            follow(line);
            if (!isKeyLine(line, options.nameKey)) continue;
            named = true;
            const QString name = nameValue(line) + Extension;
            const QString file = fileFor(nameValue(line));
            const QString refused = refusal(folderOf(), name, options);
            if (!refused.isEmpty() || !notCertain.isEmpty()) {
                log(Error, file, refused.isEmpty() ? notCertain : QStringLiteral("refused: ") + refused);
                if (options.errorReply) replyJob(Error, file);
            } else if (QFileInfo(file).isFile()) {
                out.jobs << CommaTextJoin({QStringLiteral("SEND"), hh, file, Read});
                log(Success, file);
            } else if (options.errorReply) {
                replyJob(Error, file);
                log(Error, file);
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
        const QString name = programName(lines.value(1), options.note);
        for (int i = 2; i < lines.size(); ++i)
            follow(lines.at(i));
        QString file = fileFor(name);
        const QString refused = refusal(folderOf(), name + Extension, options);
        if (!refused.isEmpty()) {
            log(Error, file, QStringLiteral("refused: ") + refused);
            if (options.saveReply) replyJob(Error, file);
        } else {
            // Sessions on other ports may store into the same folder at the
            // same moment: the free name is chosen and taken under one lock.
            static std::mutex saving;
            std::lock_guard<std::mutex> lock(saving);
            QString error;
            if (!QDir().mkpath(folderOf())) error = QStringLiteral("the folder cannot be made");
            if (error.isEmpty() && !options.cover && QFileInfo::exists(file)) {
                const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
                const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
                const QString stem = dot > slash ? file.left(dot) : file;
                const QString ext = dot > slash ? file.mid(dot) : QString();
                for (int n = 1;; ++n) {
                    const QString candidate = stem + QLatin1Char('-') + QString::number(n) + ext;
                    if (!QFileInfo::exists(candidate)) {
                        file = candidate;
                        break;
                    }
                }
            }
            QString partial;
            if (error.isEmpty() && !notCertain.isEmpty()) {
                // What arrived is kept, never as the program itself.
                partial = file + QStringLiteral(".partial");
                for (int n = 2; QFileInfo::exists(partial); ++n)
                    partial = file + QStringLiteral(".partial-") + QString::number(n);
            }
            if (error.isEmpty()) {
                QByteArray bytes;
                for (const QString &line : lines)
                    bytes += line.toLatin1() + "\r\n";
                if (!TextFile::writeAtomically(partial.isEmpty() ? file : partial, bytes, &error) &&
                    error.isEmpty())
                    error = QStringLiteral("the file cannot be written");
            }
            if (!partial.isEmpty()) {
                log(Error, file,
                    notCertain + (error.isEmpty() ? QStringLiteral("; kept as ") + QDir::toNativeSeparators(partial)
                                                  : QStringLiteral("; not kept: ") + error));
                if (options.saveReply) replyJob(Error, file);
            } else if (error.isEmpty()) {
                if (options.saveReply) replyJob(Success, file);
                log(QFileInfo::exists(file) ? Success : Error, file);
            } else {
                log(Error, file, QStringLiteral("not stored: ") + error);
                out.problems << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), error);
                if (options.saveReply) replyJob(Error, file);
            }
        }
    }
    if (Wireless) out.jobs << QStringLiteral("MARK,FF");
    return out;
}
