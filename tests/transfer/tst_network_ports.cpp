// Ports on a device server in the network: ser2net serves one end of a socat
// pseudo-terminal pair, raw (tcp://) and with RFC 2217 (rfc2217://), and
// cnc-sim is the machine on the other end. corvel-cli sends and receives,
// corvel-cli serve answers a machine's request, reconnects after the device
// server went away; an RFC 2217 open sets the line on the device.

#include "NcFraming.h"
#include "NetworkTestSupport.h"
#include "SerialLink.h"
#include "ServeTestSupport.h"

#include <QtTest>
#include <fcntl.h>
#include <termios.h>

class NetworkPortsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

    using Run = ProgramRun;
    static Run run(const QString &program, const QStringList &args, int ms = 90000)
    {
        return runProgram(program, args, ms);
    }
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }
    static void modes()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("raw") << int(Ser2Net::Raw);
        QTest::newRow("RFC 2217") << int(Ser2Net::Rfc2217);
    }
    // A program that ends at its second "%", with 8-bit bytes in a comment
    // (255, the Telnet escape, among them).
    static QByteArray program(const QByteArray &number, int blocks)
    {
        QByteArray p = "%\n" + number + "(SHAFT \xff\xe9\xff\xff\xa0)\n";
        for (int i = 1; i <= blocks; ++i)
            p += QStringLiteral("N%1 G01 X%2.5 Y-%3.25 F200\n").arg(i * 10).arg(i).arg(i % 17).toLatin1();
        return p + "M30\n%\n";
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (Ser2Net::program().isEmpty()) QSKIP("ser2net is not installed (scripts/setup installs it)");
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("cnc-sim"))));
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli"))));
    }

    // A program at 115200 baud with XON/XOFF into a controller that stops
    // the line again and again: it arrives byte for byte, 8-bit bytes
    // included, and the controller's buffer never overflows. What the relay
    // holds after a DC3 is its round trip times the line rate (a few
    // characters on a quiet machine; a busy test machine, or one running the
    // sanitizer build, can take 50 ms and more): the controller keeps room
    // for 3,584 characters after its DC3, so the test does not depend on how
    // fast this machine is.
    void sendWithXonXoff_data() { modes(); }
    void sendWithXonXoff()
    {
        QFETCH(int, mode);
        NetworkLine line{Ser2Net::Mode(mode)};
        QVERIFY2(line.start(), qPrintable(line.server.output()));
        const QByteArray sent = program("O1234", 600);
        const QString received = Dir.filePath(QStringLiteral("sim-received-%1.bin").arg(mode));
        const QString report = Dir.filePath(QStringLiteral("sim-report-%1.txt").arg(mode));
        QProcess sim;
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  QStringList{QStringLiteral("--port"), line.pair.machine(), QStringLiteral("--output"),
                              received, QStringLiteral("--report"), report} +
                      words("--baud 115200 --request --programs 1 --buffer 4096 --xoff 512 --xon 128 "
                            "--rate 4000 --timeout 80"));
        QVERIFY(sim.waitForStarted());
        const Run cli =
            run(QStringLiteral("corvel-cli"),
                QStringList{QStringLiteral("send"), QStringLiteral("--port"), line.server.portName()} +
                    words("--baud 115200 --flow Xon/Xoff --wait --timeout 80") +
                    QStringList{file(QStringLiteral("net.nc"), sent)});
        QVERIFY(sim.waitForFinished(90000));
        QVERIFY2(cli.exitCode == 0, cli.err.constData());
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(readFile(received), "\n" + FrameProgram(sent));
        const auto r = parseReport(readFile(report));
        QCOMPARE(r.value(QStringLiteral("overflow")), QStringLiteral("0"));
        // The line was stopped (how often depends on how fast a loaded
        // machine's relay keeps up with the controller's reading).
        QVERIFY2(r.value(QStringLiteral("xoff_count")).toInt() >= 1,
                 qPrintable(r.value(QStringLiteral("xoff_count"))));
        qInfo("%s: %s XOFF cycles, at most %s characters after a DC3, efficiency %s", QTest::currentDataTag(),
              qPrintable(r.value(QStringLiteral("xoff_count"))),
              qPrintable(r.value(QStringLiteral("max_after_xoff"))),
              qPrintable(r.value(QStringLiteral("efficiency"))));
    }

    // A program the machine punches arrives whole.
    void receive_data() { modes(); }
    void receive()
    {
        QFETCH(int, mode);
        NetworkLine line{Ser2Net::Mode(mode)};
        QVERIFY2(line.start(), qPrintable(line.server.output()));
        const QString punch = file(QStringLiteral("punch.nc"), "%\nO77(TURN)\nG00 X1. Z2.\nM30\n%\n");
        QProcess sim;
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  {QStringLiteral("--port"), line.pair.machine(), QStringLiteral("--baud"),
                   QStringLiteral("115200"), QStringLiteral("--punch"), punch,
                   QStringLiteral("--punch-every"), QStringLiteral("1000"), QStringLiteral("--timeout"),
                   QStringLiteral("40")});
        const QString out = Dir.filePath(QStringLiteral("net-received-%1.nc").arg(mode));
        const Run cli = run(QStringLiteral("corvel-cli"),
                            {QStringLiteral("receive"), QStringLiteral("--port"), line.server.portName(),
                             QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--output"),
                             out, QStringLiteral("--timeout"), QStringLiteral("30")});
        sim.kill();
        sim.waitForFinished();
        QVERIFY2(cli.exitCode == 0, cli.err.constData());
        QCOMPARE(readFile(out), QByteArray("%\r\nO77(TURN)\r\nG00X1.Z2.\r\nM30\r\n%\r\n"));
    }

    // The line parameters an RFC 2217 open sets, as the device shows them. A
    // pseudo-terminal keeps 8 data bits without parity whatever it is set to
    // (the system's pty driver), so those two are seen in the device
    // server's answers: the open fails when it confirms other values.
    void rfc2217SetsTheLine_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("flow");
        QTest::addColumn<speed_t>("speed");
        QTest::newRow("19200 7E2 Xon/Xoff")
            << 19200 << int(QSerialPort::EvenParity) << 7 << 2 << 2 << speed_t(B19200);
        QTest::newRow("4800 8O1 RTS/CTS")
            << 4800 << int(QSerialPort::OddParity) << 8 << 1 << 1 << speed_t(B4800);
        QTest::newRow("115200 8N1 None")
            << 115200 << int(QSerialPort::NoParity) << 8 << 1 << 0 << speed_t(B115200);
    }
    void rfc2217SetsTheLine()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, data);
        QFETCH(int, stop);
        QFETCH(int, flow);
        QFETCH(speed_t, speed);
        NetworkLine line{Ser2Net::Rfc2217};
        QVERIFY2(line.start(), qPrintable(line.server.output()));
        SerialParameters p;
        p.portName = line.server.portName();
        p.baudRate = baud;
        p.parity = QSerialPort::Parity(parity);
        p.dataBits = QSerialPort::DataBits(data);
        p.stopBits = stop == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
        p.flowCode = flow;
        SerialLink link;
        QString error;
        QVERIFY2(link.open(p, &error), qPrintable(error));
        const int fd =
            ::open(QFile::encodeName(line.pair.pc()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios t{};
        QCOMPARE(::tcgetattr(fd, &t), 0);
        ::close(fd);
        QCOMPARE(::cfgetospeed(&t), speed);
        QCOMPARE(bool(t.c_cflag & CSTOPB), stop == 2);
        QCOMPARE(bool(t.c_cflag & CRTSCTS), p.hardwareHandshake());
        // The program obeys DC1/DC3 itself: the device server passes them.
        QVERIFY(!(t.c_iflag & (IXON | IXOFF)));
        link.close();
    }

    // ser2net takes no request for 1.5 stop bits and does not answer it:
    // the open says which setting went unanswered.
    void rfc2217NoAnswerAboutStopBits()
    {
        NetworkLine line{Ser2Net::Rfc2217};
        QVERIFY2(line.start(), qPrintable(line.server.output()));
        SerialParameters p;
        p.portName = line.server.portName();
        p.baudRate = 9600;
        p.dataBits = QSerialPort::Data5;
        p.stopBits = QSerialPort::OneAndHalfStop;
        SerialLink link;
        QString error;
        QVERIFY(!link.open(p, &error));
        QVERIFY2(error.startsWith(p.portName) && error.contains(QStringLiteral("no answer about stop bits")),
                 qPrintable(error));
    }

    // corvel-cli serve on a network port: the machine's request is answered
    // byte for byte; the device server goes away (a lost port, logged) and
    // comes back on the same address: the server is open again and answers
    // the next request.
    void serveReconnects_data() { modes(); }
    void serveReconnects()
    {
        QFETCH(int, mode);
        NetworkLine line{Ser2Net::Mode(mode)};
        QVERIFY2(line.start(), qPrintable(line.server.output()));
        QTemporaryDir &dir = line.dir;
        const QString nc = dir.filePath(QStringLiteral("nc"));
        QDir().mkpath(nc);
        const QByteArray o1234 = program("O1234", 300);
        QVERIFY(writeFile(nc + QStringLiteral("/O1234.nc"), o1234));
        QVERIFY(writeFile(
            dir.filePath(QStringLiteral("Option.ini")),
            serveOptionFile(dir.path(), {autoModeSetting(QStringLiteral("Net"), line.server.portName(),
                                                         QStringLiteral("Xon/Xoff"), nc)})));
        QProcess cli;
        cli.setProcessChannelMode(QProcess::SeparateChannels);
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("serve"),
                   QStringLiteral("--setting"), QStringLiteral("Net")});
        QVERIFY(cli.waitForStarted(20000));
        QByteArray err, out;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("serving on"), 20000);

        const auto ask = [&](int round) {
            const QString received = dir.filePath(QStringLiteral("machine-%1.bin").arg(round));
            QProcess machine;
            machine.start(binPath(QStringLiteral("cnc-sim")),
                          {QStringLiteral("--port"), line.pair.machine(), QStringLiteral("--baud"),
                           QStringLiteral("115200"), QStringLiteral("--ask"), QStringLiteral("O1234"),
                           QStringLiteral("--request"), QStringLiteral("--punch-delay"),
                           QStringLiteral("500"), QStringLiteral("--output"), received,
                           QStringLiteral("--timeout"), QStringLiteral("60")});
            QVERIFY(machine.waitForStarted(20000));
            QTRY_COMPARE_WITH_TIMEOUT(machine.state(), QProcess::NotRunning, 70000);
            QCOMPARE(machine.exitCode(), 0);
            QCOMPARE(readFile(received), "\x12" + QByteArray(o1234).replace('O', ':') + "\x14");
        };
        ask(1);
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("Device READ:"), 20000);

        line.server.stop();
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("trying again every"), 30000);
        QVERIFY2(out.contains(("Net: ERROR ")) && out.contains(line.server.portName().toUtf8()),
                 out.constData());
        QVERIFY(line.server.start());
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("open again"), 30000);
        ask(2);
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).count("Device READ:") == 2, 20000);

        cli.terminate();
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
    }

    // Names and addresses that cannot be used are told before anything is
    // sent; a device server that goes away mid-transfer is a lost port.
    void cliRefusesAndLoses_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("malformed") << "tcp://mill"
                                   << "is no network port of the form tcp://HOST:PORT";
        QTest::newRow("bad port number") << "rfc2217://127.0.0.1:99999"
                                         << "is not one of 1 to 65535";
        QTest::newRow("nobody listens") << QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2Net::freePort())
                                        << "the device server does not answer";
    }
    void cliRefusesAndLoses()
    {
        QFETCH(QString, port);
        QFETCH(QString, message);
        const Run cli =
            run(QStringLiteral("corvel-cli"), {QStringLiteral("send"), QStringLiteral("--port"), port,
                                               file(QStringLiteral("refused.nc"), "%\nO1\nM30\n%\n")});
        QVERIFY(cli.exitCode != 0);
        QVERIFY2(cli.err.contains(message.toUtf8()), cli.err.constData());
    }

    void deviceServerGoesAwayMidReceive()
    {
        NetworkLine line{Ser2Net::Raw};
        QVERIFY2(line.start(), qPrintable(line.server.output()));
        const QString out = Dir.filePath(QStringLiteral("lost.nc"));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("receive"), QStringLiteral("--port"), line.server.portName(),
                   QStringLiteral("--output"), out, QStringLiteral("--timeout"), QStringLiteral("60")});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("waiting for the machine"),
                                 20000);
        QFile machine(line.pair.machine());
        QVERIFY(machine.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(machine.write("\x12%\nG1\nG2") == 8);
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("receiving"), 20000);
        line.server.stop();
        QVERIFY(cli.waitForFinished(30000));
        err += cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 1, err.constData());
        QVERIFY2(err.contains("the port was lost: " + line.server.portName().toUtf8()), err.constData());
        QCOMPARE(readFile(out + QStringLiteral(".partial")), QByteArray("%\r\nG1\r\nG2\r\n"));
    }
};

QTEST_GUILESS_MAIN(NetworkPortsTest)
#include "tst_network_ports.moc"
