#pragma once

#include "LoopbackSocket.h"
#include "TransferTestSupport.h"

#include <QStandardPaths>
#include <QTextStream>

// ser2net serving one device (one end of a pseudo-terminal pair) on a free
// loopback port, raw or with RFC 2217; its configuration in `folder`.
class Ser2Net
{
public:
    enum Mode
    {
        Raw,
        Rfc2217
    };
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("ser2net")); }

    Ser2Net(const QString &folder, const QString &device, Mode mode)
        : Folder(folder), Device(device), How(mode)
    {
        Port = freePort();
    }
    ~Ser2Net() { stop(); }

    // Starts it (again, on the same port after stop()) and waits until it
    // listens.
    bool start()
    {
        const QString config = Folder + QStringLiteral("/ser2net-%1.yaml").arg(Port);
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return false;
        QTextStream(&f) << "connection: &line\n"
                        << "  accepter: " << (How == Rfc2217 ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1,"
                        << Port << "\n"
                        << "  connector: serialdev," << Device << ",115200n81,local\n"
                        << "  options:\n"
                        << "    kickolduser: true\n";
        f.close();
        Process.setProgram(program());
        Process.setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                              QStringLiteral("-P"), Folder + QStringLiteral("/ser2net-%1.pid").arg(Port)});
        Process.setProcessChannelMode(QProcess::MergedChannels);
        Process.start();
        if (!Process.waitForStarted(10000)) return false;
        for (int i = 0; i < 200 && Process.state() == QProcess::Running; ++i) {
            if (listening()) return true;
            QTest::qWait(50);
        }
        return false;
    }
    // The device server goes away: every connection drops.
    void stop()
    {
        if (Process.state() == QProcess::NotRunning) return;
        Process.terminate();
        if (!Process.waitForFinished(5000)) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    QString output() { return QString::fromLocal8Bit(Process.readAll()); }
    int port() const { return Port; }
    QString portName() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(QLatin1String(How == Rfc2217 ? "rfc2217" : "tcp"))
            .arg(Port);
    }

    // A loopback port nobody listens on now.
    static int freePort()
    {
        int port = 0;
        ::close(loopbackSocket(&port, 0));
        return port;
    }

private:
    // The port is in the listening state (/proc/net/tcp), without a probe
    // connection (which would open the device).
    bool listening() const
    {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (!tcp.open(QIODevice::ReadOnly)) return false;
        const QByteArray local = "0100007F:" + QByteArray::number(Port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f.at(1) == local && f.at(3) == "0A") return true;
        }
        return false;
    }

    QString Folder;
    QString Device;
    Mode How;
    int Port = 0;
    QProcess Process;
};

// A device server on one end of a pseudo-terminal pair, the machine's end the
// other; both in a folder of their own.
struct NetworkLine
{
    explicit NetworkLine(Ser2Net::Mode mode) : pair(dir.path()), server(dir.path(), pair.pc(), mode) {}
    bool start() { return pair.ready() && server.start(); }

    QTemporaryDir dir;
    PtyPair pair;
    Ser2Net server;
};
