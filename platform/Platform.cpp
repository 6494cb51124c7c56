/*
 * Puts the operating-system differences behind the Platform namespace: the data and language
 * folders, the user's language, serial ports, version strings read from executables, termination
 * signals, and terminal and timer calls. chosenDataFolder computes the data folder once and caches
 * it. dataFolder and dataFolderReason check an override from setDataFolderOverride first on every
 * call. On POSIX, termination goes through a self-pipe that a QSocketNotifier reads on the main
 * thread.
 */
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <functional>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif
#endif
#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace Platform {

namespace {
QString g_dataOverride;

QString withSeparator(QString path)
{
    path = QDir::toNativeSeparators(path);
    if (!path.endsWith(QDir::separator())) path += QDir::separator();
    return path;
}

bool folderIsWritable(const QString &folder)
{
    // Opening a uniquely named temporary file in the folder is the writability test.
    // QTemporaryFile removes the file when probe is destroyed.
    QTemporaryFile probe(folder + QStringLiteral(".corvel-write-probe-XXXXXX"));
    return probe.open();
}
} // namespace

QString exeFolder()
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return withSeparator(dir);
}

void setDataFolderOverride(const QString &folder)
{
    // The override is stored as an absolute path and created at once. An empty folder clears it,
    // and dataFolder returns to the cached choice.
    g_dataOverride = folder.isEmpty() ? QString() : withSeparator(QFileInfo(folder).absoluteFilePath());
    if (!g_dataOverride.isEmpty()) QDir().mkpath(g_dataOverride);
}

namespace {
// The folder chosen without an override, and why; found once.
struct ChosenDataFolder
{
    QString folder;
    DataFolderReason reason = DataFolderReason::BesideProgram;
};

const ChosenDataFolder &chosenDataFolder()
{
    // The lambda runs only on first use, so the folder stays fixed while the program runs, even if
    // its writability changes.
    static const ChosenDataFolder chosen = [] {
        const QString exe = exeFolder();
        // A program installed under a prefix keeps its files in the user's folder
        // even where it could write beside itself (root, an unpacked tree); a
        // portable folder (the build tree) keeps them beside the program.
        const bool installed = !installedDataFolder().isEmpty();
        if (!installed && folderIsWritable(exe))
            return ChosenDataFolder{exe, DataFolderReason::BesideProgram};
        QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // One folder for every program of the package: corvel-cli reads the
        // Option.ini that Corvel writes.
        const QString own =
            home.isEmpty() ? QDir::homePath() + QStringLiteral("/.corvel") : home + QStringLiteral("/corvel");
        QDir().mkpath(own);
        return ChosenDataFolder{withSeparator(own), installed ? DataFolderReason::Installed
                                                              : DataFolderReason::ProgramFolderReadOnly};
    }();
    return chosen;
}
} // namespace

QString installedDataFolder()
{
#if defined(CORVEL_PREFIX_DATA_FROM_BIN)
    // <prefix>/bin/program finds its shared files in <prefix>/share/corvel.
    const QString shared =
        QDir::cleanPath(exeFolder() + QStringLiteral(CORVEL_PREFIX_DATA_FROM_BIN)) + QLatin1Char('/');
    // The shared folder counts only when it holds a language subfolder, so a prefix path that
    // merely exists does not make the program look installed.
    if (QFileInfo(shared + QStringLiteral("language")).isDir()) return withSeparator(shared);
#endif
    return QString();
}

QString dataFolder()
{
    if (!g_dataOverride.isEmpty()) return g_dataOverride;
    return chosenDataFolder().folder;
}

DataFolderReason dataFolderReason()
{
    if (!g_dataOverride.isEmpty()) return DataFolderReason::Given;
    return chosenDataFolder().reason;
}

QString languageFolder()
{
    const QString language = QStringLiteral("language") + QDir::separator();
    // Folders are tried in order. Example: when the data folder has no language subfolder, the one
    // beside the executable is tried next, then the installed one. An empty installedDataFolder is
    // skipped.
    for (const QString &folder : {dataFolder(), exeFolder(), installedDataFolder()})
        if (!folder.isEmpty() && QFileInfo(folder + language).isDir()) return folder + language;
    return exeFolder() + language;
}

int userDefaultLanguageId()
{
#if defined(Q_OS_WIN)
    return GetUserDefaultLangID();
#else
    // The locale of the session: LC_ALL, LC_MESSAGES or LANG, as the C library reads them.
    QString name;
    // The first variable that is set wins, in the order of precedence the C library uses. Qt's
    // system locale decides only when all three are unset.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray v = qgetenv(var);
        if (!v.isEmpty()) {
            name = QString::fromLatin1(v);
            break;
        }
    }
    if (name.isEmpty()) name = QLocale::system().name();
    // Example: "zh_TW.UTF-8" loses everything from the dot and becomes "zh_TW", and a modifier
    // after @ is dropped the same way. "zh-Hant-TW" becomes "zh_Hant_TW" and then matches the
    // zh_hant_ prefix once lowered.
    name = name.section(QLatin1Char('.'), 0, 0)
               .section(QLatin1Char('@'), 0, 0)
               .replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString lower = name.toLower();
    if (lower == QLatin1String("zh_tw") || lower == QLatin1String("zh_hk") ||
        lower == QLatin1String("zh_mo") || lower == QLatin1String("zh_hant") ||
        lower.startsWith(QLatin1String("zh_hant_")))
        return 1028;
    if (lower == QLatin1String("zh_cn") || lower == QLatin1String("zh_sg") || lower == QLatin1String("zh") ||
        lower == QLatin1String("zh_hans") || lower.startsWith(QLatin1String("zh_hans_")))
        return 2052;
    // Every other locale, including Chinese variants not listed above, gets English.
    return 1033;
#endif
}

QString defaultRootPath()
{
    return QDir::toNativeSeparators(QDir::rootPath());
}

QString defaultNcFolder()
{
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/NC"));
}

QList<SerialPortEntry> serialPorts()
{
    QList<SerialPortEntry> result;
    QStringList byId;
#if defined(Q_OS_LINUX)
    const QDir idDir(QStringLiteral("/dev/serial/by-id"));
    // The by-id entries are collected once and matched below by canonical path, so each link is
    // credited to the port it resolves to.
    for (const QFileInfo &fi : idDir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        byId << fi.absoluteFilePath();
#endif
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry e;
        e.name = info.portName();
        QStringList parts;
        if (!info.manufacturer().isEmpty()) parts << info.manufacturer();
        if (!info.description().isEmpty()) parts << info.description();
        e.description = parts.join(QLatin1Char(' '));
        for (const QString &link : byId) {
            if (QFileInfo(link).canonicalFilePath() == QFileInfo(info.systemLocation()).canonicalFilePath())
                e.stablePath = link;
        }
        result << e;
    }
    std::sort(result.begin(), result.end(), [](const SerialPortEntry &a, const SerialPortEntry &b) {
        // ttyS2 before ttyS10, COM2 before COM10
        auto key = [](const QString &n) {
            int i = n.size();
            while (i > 0 && n.at(i - 1).isDigit())
                --i;
            // Example: ttyS10 splits into ("ttyS", 10) and ttyS2 into ("ttyS", 2), so the prefix
            // compares first and then the number compares numerically. A name without trailing
            // digits gets the number 0.
            return std::make_pair(n.left(i), n.mid(i).toInt());
        };
        return key(a.name) < key(b.name);
    });
    return result;
}

QStringList serialPortNames()
{
    QStringList names;
    for (const SerialPortEntry &e : serialPorts())
        names << e.name;
    return names;
}

QString defaultSerialPort()
{
#if defined(Q_OS_WIN)
    const QString fallback = QStringLiteral("COM1");
#else
    const QString fallback = QStringLiteral("ttyS0");
#endif
    const QList<SerialPortEntry> ports = serialPorts();
    // Prefer a port that is really there: USB adapters first, then real UARTs.
    for (const SerialPortEntry &e : ports)
        if (!e.stablePath.isEmpty()) return e.name;
    return ports.isEmpty() ? fallback : ports.first().name;
}

QString fileVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // The marker may sit anywhere in the file. The digits and dots after it, up to 40 characters,
    // form the version.
    static const QByteArray marker("@(#)FileVersion ");
    const qint64 size = file.size();
    if (size <= 0) return QString();
    uchar *map = file.map(0, size);
    QByteArray whole;
    const char *begin;
    if (map) {
        begin = reinterpret_cast<const char *>(map);
    } else {
        whole = file.readAll();
        begin = whole.constData();
    }
    const char *end = begin + size;
    const char *hit =
        std::search(begin, end, std::boyer_moore_horspool_searcher(marker.begin(), marker.end()));
    QStringList numbers;
    if (hit != end) {
        const char *p = hit + marker.size();
        QByteArray text;
        while (p < end && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.') && text.size() < 40)
            text.append(*p++);
        for (const QByteArray &part : text.split('.'))
            numbers << (part.isEmpty() ? QString() : QString::number(part.toUInt()));
    }
    if (map) file.unmap(map);
    return numbers.size() >= 2 && !numbers.at(0).isEmpty() && !numbers.at(1).isEmpty()
               ? numbers.join(QLatin1Char('.'))
               : QString();
}

QString fileVersionText(const QString &path)
{
    return fileVersion(path).section(QLatin1Char('.'), 0, 1);
}

QString versionLine()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') +
           fileVersion(QCoreApplication::applicationFilePath());
}

#if defined(Q_OS_UNIX)
namespace {
int g_signalPipe[2] = {-1, -1};
std::function<void()> g_terminationHandler;

void signalToPipe(int)
{
    const char c = 1;
    // Only write happens here, which may be called from a signal handler. The write end is
    // non-blocking, so a full pipe drops the byte instead of stalling the handler.
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace
#endif

void onTerminationRequest(std::function<void()> handler)
{
#if defined(Q_OS_UNIX)
    g_terminationHandler = std::move(handler);
    // A later call only replaces the handler. The pipe, the notifier and the signal actions are
    // set up once.
    if (g_signalPipe[0] >= 0) return;
    if (::pipe(g_signalPipe) != 0) return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    // The notifier is parented to the application object and fires on its thread. It drains up to
    // 16 bytes per wakeup, so several quick signals may call the handler only once.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], buf, sizeof buf);
        if (g_terminationHandler) g_terminationHandler();
    });
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = signalToPipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
#else
    Q_UNUSED(handler);
#endif
}

bool standardInputIsTerminal()
{
#if defined(Q_OS_UNIX)
    return ::isatty(STDIN_FILENO) == 1;
#elif defined(Q_OS_WIN)
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return false;
#endif
}

qint64 serialOutputQueue(qintptr handle)
{
#if defined(Q_OS_UNIX)
    int queued = 0;
    // TIOCOUTQ reports the bytes still in the driver's output queue. A negative handle or a
    // failing ioctl gives -1.
    if (handle >= 0 && ::ioctl(static_cast<int>(handle), TIOCOUTQ, &queued) == 0) return queued;
    return -1;
#elif defined(Q_OS_WIN)
    COMSTAT stat;
    DWORD errors = 0;
    if (ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &stat)) return stat.cbOutQue;
    return -1;
#else
    return -1;
#endif
}

// On Linux this sets the calling thread's timer slack to one nanosecond. Other systems are left
// untouched.
void preciseTimersForThisThread()
{
#if defined(Q_OS_LINUX)
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
}

} // namespace Platform
