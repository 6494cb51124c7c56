#pragma once

#include "FakeSerialDevice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// A pseudo-terminal pair made by socat: `pc()` and `machine()` are its two ends.
// It speaks only to its own test: links left in the folder by an earlier pair
// are removed first; the pair holds both terminals open for its whole life,
// so their numbers are never another process's meanwhile (a terminal number
// is free again only when nobody holds it); and a pair whose socat went away
// before the test ended fails the test, loudly: what arrived may not be ours.
class PtyPair
{
public:
    explicit PtyPair(const QString &folder) : Folder(folder)
    {
        QFile::remove(pc());
        QFile::remove(machine());
        Socat.setProgram(QStringLiteral("/usr/bin/socat"));
        Socat.setArguments({QStringLiteral("pty,raw,echo=0,link=") + pc(),
                            QStringLiteral("pty,raw,echo=0,link=") + machine()});
        Socat.start();
        Socat.waitForStarted(5000);
        for (int i = 0; i < 100 && !(QFileInfo::exists(pc()) && QFileInfo::exists(machine())); ++i)
            QTest::qWait(50);
        for (const QString &end : {pc(), machine()}) {
            if (!QFileInfo(end).symLinkTarget().startsWith(QLatin1String("/dev/pts/"))) continue;
            const int fd = ::open(QFile::encodeName(end).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            if (fd >= 0) Held.push_back(fd);
        }
    }
    ~PtyPair()
    {
        if (!HungUp && Socat.state() != QProcess::Running)
            QTest::qFail("the pseudo-terminal pair went away before the test ended: what arrived may not be "
                         "this test's",
                         __FILE__, __LINE__);
        hangUp();
    }
    // The pair goes away: both ends hang up.
    void hangUp()
    {
        HungUp = true;
        for (int fd : Held)
            ::close(fd);
        Held.clear();
        Socat.kill();
        Socat.waitForFinished(3000);
    }
    bool ready() const
    {
        return Socat.state() == QProcess::Running && Held.size() == 2 && QFileInfo::exists(pc()) &&
               QFileInfo::exists(machine());
    }
    QString pc() const { return Folder + QStringLiteral("/pc"); }
    QString machine() const { return Folder + QStringLiteral("/machine"); }

private:
    QString Folder;
    QProcess Socat;
    std::vector<int> Held; // both terminals, held open
    bool HungUp = false;
};

// Where the built programs are.
inline QString binPath(const QString &program)
{
    return QString::fromLocal8Bit(qgetenv("CORVEL_BIN_DIR")) + QLatin1Char('/') + program;
}

// A built program run to its end (killed after `ms`): its exit code (-1 when
// it crashed or was killed) and what it printed.
struct ProgramRun
{
    int exitCode = -1;
    QByteArray out, err;
};
inline ProgramRun runProgram(const QString &program, const QStringList &args, int ms = 60000,
                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binPath(program), args);
    ProgramRun r;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Arguments written as one text, split at spaces.
inline QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

// What the machine end of a pseudo-terminal pair holds now, not waiting.
inline QByteArray pendingBytes(const QString &end)
{
    const int fd = ::open(QFile::encodeName(end).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    if (fd >= 0) ::close(fd);
    return bytes;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A port setting text for a fake or real port.
inline QString portSetting(const QString &port, const QString &flow,
                           const QString &baud = QStringLiteral("115200"),
                           const QString &name = QStringLiteral("Lathe"))
{
    return QStringLiteral("%1,%2,%3,None,8,1,%4,/tmp,*.nc,None").arg(name, port, baud, flow);
}

// The ten fields of an auto-mode port setting at 115200, 8N1, mask "*.nc".
inline QStringList autoModeSetting(const QString &name, const QString &port, const QString &flow,
                                   const QString &folder, const QString &type = QStringLiteral("None"))
{
    return {name,
            port,
            QStringLiteral("115200"),
            QStringLiteral("None"),
            QStringLiteral("8"),
            QStringLiteral("1"),
            flow,
            folder,
            QStringLiteral("*.nc"),
            type};
}

// Key=value report lines of cnc-sim.
inline QMap<QString, QString> parseReport(const QByteArray &text)
{
    QMap<QString, QString> map;
    for (const QByteArray &line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) map.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
    }
    return map;
}

// A multi-block program of about `blocks` lines, with a program number and comments.
inline QByteArray sampleProgram(int blocks)
{
    QByteArray p("%\nO1234(TOOL 1 SHAFT)\n");
    for (int i = 1; i <= blocks; ++i)
        p += QStringLiteral("N%1 G01 X%2.5 Y-%3.25 F200\n").arg(i * 10).arg(i).arg(i % 17).toLatin1();
    p += "M30\n%\nAFTER THE END\n";
    return p;
}
