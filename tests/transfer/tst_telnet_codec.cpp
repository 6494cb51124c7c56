// The Telnet side of a network port: IAC escaping both ways, negotiation
// answers, COM Port Control notifications split across reads, a peer that
// sends garbage; an RFC 2217 open against a device server that keeps to the
// RFCs to the letter, and what the open says when the device server does not
// do as asked; a host name that is slow to look up; and the network port
// names.

#include "NetworkSerialDevice.h"
#include "SerialLink.h"
#include "SerialParameters.h"
#include "TelnetCodec.h"

#include "LoopbackSocket.h"
#include "StrictTelnetServer.h"

#include <QtTest>
#include <condition_variable>
#include <thread>

using namespace std::chrono_literals;

namespace {

QByteArray b(std::initializer_list<int> list)
{
    QByteArray out;
    for (int c : list)
        out.append(static_cast<char>(c));
    return out;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr int CPO = 44;

// A device server on loopback that answers the first connection with
// `script`, then reads until the client goes.
class ScriptedServer
{
public:
    explicit ScriptedServer(const QByteArray &script)
    {
        Listener = loopbackSocket(&Port, 1);
        Thread = std::thread([this, script] {
            const int fd = ::accept(Listener, nullptr, nullptr);
            if (fd < 0) return;
            ::send(fd, script.constData(), size_t(script.size()), MSG_NOSIGNAL);
            char buf[256];
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            ::close(fd);
        });
    }
    ~ScriptedServer()
    {
        ::shutdown(Listener, SHUT_RDWR);
        Thread.join();
        ::close(Listener);
    }
    int port() const { return Port; }

private:
    int Listener = -1;
    int Port = 0;
    std::thread Thread;
};

QByteArray answer(int command, std::initializer_list<int> value)
{
    return b({IAC, SB, CPO, command + 100}) + b(value) + b({IAC, SE});
}

// A host name look-up that takes its time: `delay` (negative: until
// release()), then the addresses it was given. Its helper threads may
// outlive the test; they share only this state.
class SlowLookup
{
public:
    ~SlowLookup() { release(); }
    HostLookup lookup(std::chrono::milliseconds delay, const QStringList &addresses) const
    {
        return [s = S, delay, addresses](const QString &) {
            std::unique_lock<std::mutex> lock(s->mutex);
            ++s->calls;
            if (delay.count() < 0)
                s->changed.wait(lock, [&] { return s->released; });
            else
                s->changed.wait_for(lock, delay, [&] { return s->released; });
            ++s->done;
            return HostAddresses{addresses, QString()};
        };
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(S->mutex);
        S->released = true;
        S->changed.notify_all();
    }
    int calls() const
    {
        std::lock_guard<std::mutex> lock(S->mutex);
        return S->calls;
    }
    int done() const
    {
        std::lock_guard<std::mutex> lock(S->mutex);
        return S->done;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int calls = 0;
        int done = 0;
    };
    std::shared_ptr<State> S = std::make_shared<State>();
};

SerialParameters strictLine(const StrictTelnetServer &server, QSerialPort::DataBits data = QSerialPort::Data8,
                            QSerialPort::StopBits stop = QSerialPort::OneStop)
{
    SerialParameters p;
    p.portName = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    p.baudRate = 19200;
    p.parity = QSerialPort::EvenParity;
    p.dataBits = data;
    p.stopBits = stop;
    p.flowCode = 2;
    return p;
}

// Reads from an open device until `size` bytes came (or 10 s passed).
QByteArray readSome(SerialDevice &device, qsizetype size)
{
    QByteArray got;
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&] {
            device.wait(SerialDevice::Clock::now() + 20ms);
            return !device.read(&got) || got.size() >= size;
        },
        10000);
    return got;
}

} // namespace

class TelnetCodecTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escape_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("plain") << QByteArray("G01 X1\n") << QByteArray("G01 X1\n");
        QTest::newRow("one 255") << b({'A', 255, 'B'}) << b({'A', 255, 255, 'B'});
        QTest::newRow("only 255s") << b({255, 255}) << b({255, 255, 255, 255});
        QTest::newRow("8-bit, not 255") << b({0, 128, 254, 13, 10}) << b({0, 128, 254, 13, 10});
    }
    void escape()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, wire);
        QCOMPARE(TelnetCodec::escape(data), wire);
        // And back, whole and one byte at a time.
        TelnetCodec codec;
        QByteArray got;
        codec.feed(wire, &got);
        QCOMPARE(got, data);
        TelnetCodec bytewise;
        got.clear();
        for (char c : wire)
            bytewise.feed(&c, 1, &got);
        QCOMPARE(got, data);
    }

    // What the peer sends, in pieces; the data that comes out, the replies,
    // and what the codec learnt.
    void feed_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<int>("modemState");
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<bool>("broken");

        QTest::newRow("IAC IAC split") << QList<QByteArray>{b({'X', IAC}), b({IAC, 'Y'})}
                                       << b({'X', 255, 'Y'}) << QByteArray() << -1 << false << false;
        QTest::newRow("modem state split in every byte")
            << QList<QByteArray>{b({'a', IAC}), b({SB}),  b({CPO}),    b({107}),
                                 b({0x11}),     b({IAC}), b({SE, 'b'})}
            << QByteArray("ab") << QByteArray() << 0x11 << false << false;
        QTest::newRow("255 inside a subnegotiation value")
            << QList<QByteArray>{b({IAC, SB, CPO, 107, IAC}), b({IAC, IAC, SE})} << QByteArray()
            << QByteArray() << 255 << false << false;
        QTest::newRow("unknown options refused")
            << QList<QByteArray>{b({IAC, WILL, 1, IAC, DO, 24, 'z'})} << QByteArray("z")
            << b({IAC, DONT, 1, IAC, WONT, 24}) << -1 << false << false;
        QTest::newRow("NOP and go-ahead ignored")
            << QList<QByteArray>{b({'1', IAC, 241, '2', IAC, 249, '3'})} << QByteArray("123") << QByteArray()
            << -1 << false << false;
        QTest::newRow("server suspends, resumes, suspends")
            << QList<QByteArray>{b({IAC, SB, CPO, 108, IAC, SE, IAC, SB, CPO, 109, IAC, SE}),
                                 b({IAC, SB, CPO, 108, IAC, SE})}
            << QByteArray() << QByteArray() << -1 << true << false;
        QTest::newRow("server asks for the signature")
            << QList<QByteArray>{b({IAC, DO, CPO}), b({IAC, SB, CPO, 100, IAC, SE})} << QByteArray()
            << b({IAC, WILL, CPO, IAC, SB, CPO, 0}) + QByteArray("Corvel") + b({IAC, SE}) << -1 << false
            << false;
        // A subnegotiation that does not end within its bound: what follows
        // cannot be told from it, the connection is broken.
        QTest::newRow("subnegotiation without end")
            << QList<QByteArray>{b({'j', IAC, SB, CPO, 107}) + QByteArray(5000, 0x10), b({IAC, SE, 'k'})}
            << QByteArray("j") << QByteArray() << -1 << false << true;
        QTest::newRow("modem state of wrong length ignored")
            << QList<QByteArray>{b({IAC, SB, CPO, 107, 0x10, 0x10, IAC, SE})} << QByteArray() << QByteArray()
            << -1 << false << false;
        QTest::newRow("subnegotiation broken off by a command")
            << QList<QByteArray>{b({IAC, SB, CPO, 107, 0x10, IAC, WILL, 5, 'q'})} << QByteArray("q")
            << b({IAC, DONT, 5}) << -1 << false << false;
        QTest::newRow("other option's subnegotiation ignored")
            << QList<QByteArray>{b({IAC, SB, 24, 1, IAC, SE, 'r'})} << QByteArray("r") << QByteArray() << -1
            << false << false;
    }
    void feed()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, replies);
        QFETCH(int, modemState);
        QFETCH(bool, suspended);
        QFETCH(bool, broken);
        TelnetCodec codec;
        QByteArray got;
        for (const QByteArray &p : pieces)
            codec.feed(p, &got);
        QCOMPARE(got, data);
        QCOMPARE(codec.takeReplies(), replies);
        QCOMPARE(codec.modemState(), modemState);
        QCOMPARE(codec.suspended(), suspended);
        QCOMPARE(!codec.failure().isEmpty(), broken);
    }

    // The client's own requests are answered, not answered back: no loop.
    void negotiationHasNoLoop()
    {
        TelnetCodec codec;
        const QByteArray first = codec.start();
        QVERIFY(first.contains(b({IAC, WILL, CPO})));
        QByteArray data;
        codec.feed(b({IAC, DO, CPO, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 3}), &data);
        QVERIFY(codec.comPortAccepted());
        QCOMPARE(codec.takeReplies(), QByteArray());
        // Said again: still nothing to answer.
        codec.feed(b({IAC, DO, CPO, IAC, WILL, 3}), &data);
        QCOMPARE(codec.takeReplies(), QByteArray());
        // The peer turns binary off: acknowledged once.
        codec.feed(b({IAC, DONT, 0, IAC, DONT, 0}), &data);
        QCOMPARE(codec.takeReplies(), b({IAC, WONT, 0}));
        QVERIFY(data.isEmpty());
    }

    void comPortRefused()
    {
        TelnetCodec codec;
        codec.start();
        QByteArray data;
        codec.feed(b({IAC, DONT, CPO}), &data);
        QVERIFY(codec.comPortRefused());
        QVERIFY(!codec.comPortAccepted());
        QCOMPARE(codec.takeReplies(), QByteArray());
    }

    // Binary transmission counts only when agreed both ways; a refusal
    // either way, or an end of it later, is seen.
    void binaryBothWays_data()
    {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("refused");
        QTest::newRow("agreed both ways") << b({IAC, DO, 0, IAC, WILL, 0}) << true << false;
        QTest::newRow("only to the server") << b({IAC, DO, 0}) << false << false;
        QTest::newRow("server will not send binary") << b({IAC, DO, 0, IAC, WONT, 0}) << false << true;
        QTest::newRow("server will not take binary") << b({IAC, DONT, 0, IAC, WILL, 0}) << false << true;
        QTest::newRow("agreed, then ended") << b({IAC, DO, 0, IAC, WILL, 0, IAC, WONT, 0}) << false << true;
    }
    void binaryBothWays()
    {
        QFETCH(QByteArray, answers);
        QFETCH(bool, binary);
        QFETCH(bool, refused);
        TelnetCodec codec;
        codec.start();
        QByteArray data;
        codec.feed(answers, &data);
        QCOMPARE(codec.binary(), binary);
        QCOMPARE(codec.binaryRefused(), refused);
    }

    // A device server that keeps to the RFCs to the letter takes the port
    // settings only after its DO COM-PORT-OPTION: they go after it, none is
    // ignored, each is set as asked, and with binary transmission both ways
    // every byte value passes unchanged in both directions.
    void strictServerOpens()
    {
        StrictTelnetServer server;
        const SerialParameters p = strictLine(server, QSerialPort::Data7, QSerialPort::TwoStop);
        auto device = createSerialDevice(p.portName);
        QString error;
        QVERIFY2(device->open(p, &error), qPrintable(error));
        QCOMPARE(server.ignored(), 0);
        const QMap<int, QByteArray> taken = server.taken();
        QCOMPARE(taken.value(1), b({0, 0, 0x4b, 0}));
        QCOMPARE(taken.value(2), b({7}));
        QCOMPARE(taken.value(3), b({3}));
        QCOMPARE(taken.value(4), b({2}));

        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        int written = 0;
        QCOMPARE(device->writeSome(all.constData(), int(all.size()), &written),
                 SerialDevice::WriteResult::Taken);
        QTRY_COMPARE(server.data(), all);
        server.send(TelnetCodec::escape(all));
        QCOMPARE(readSome(*device, all.size()), all);
    }

    // A device server that refuses binary transmission would change 8-bit
    // characters (and CR NUL) in NVT mode: the open fails and names the way
    // out.
    void strictServerRefusesBinary()
    {
        StrictTelnetServer::Options how;
        how.refuseBinary = true;
        StrictTelnetServer server(how);
        const SerialParameters p = strictLine(server);
        auto device = createSerialDevice(p.portName);
        QString error;
        QVERIFY(!device->open(p, &error));
        QVERIFY2(error.startsWith(p.portName + QStringLiteral(": ")) &&
                     error.contains(QStringLiteral("binary")) && error.contains(QStringLiteral("tcp://")),
                 qPrintable(error));
        QVERIFY(!device->isOpen());
    }

    // Stop bits as the server answers them: 1.5 as asked, or "2" where 5
    // data bits make a UART's 2 stop bits 1.5; any other answer fails the
    // open and says what the server set, no answer says what is missing.
    void stopSize_data()
    {
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message"); // empty: opens
        QTest::newRow("1.5 set as asked") << 8 << int(QSerialPort::OneAndHalfStop) << 3 << "";
        QTest::newRow("2 for 1.5 with 5 data bits") << 5 << int(QSerialPort::OneAndHalfStop) << 2 << "";
        QTest::newRow("2 for 1.5 with 8 data bits")
            << 8 << int(QSerialPort::OneAndHalfStop) << 2
            << "refused the line parameters: it set 2 stop bits instead of 1.5";
        QTest::newRow("1.5 for 2") << 8 << int(QSerialPort::TwoStop) << 3
                                   << "refused the line parameters: it set 1.5 stop bits instead of 2";
        QTest::newRow("1 for 2") << 7 << int(QSerialPort::TwoStop) << 1
                                 << "refused the line parameters: it set 1 stop bit instead of 2";
        QTest::newRow("no answer to 1.5") << 5 << int(QSerialPort::OneAndHalfStop) << 0
                                          << "did not confirm the port settings (RFC 2217) within 2 s: no "
                                             "answer about stop bits";
    }
    void stopSize()
    {
        QFETCH(int, data);
        QFETCH(int, stop);
        QFETCH(int, answer);
        QFETCH(QString, message);
        StrictTelnetServer::Options how;
        how.answer = [answer](int command, const QByteArray &asked) {
            if (command != 4) return asked;
            return answer ? QByteArray(1, char(answer)) : QByteArray();
        };
        StrictTelnetServer server(how);
        const SerialParameters p =
            strictLine(server, QSerialPort::DataBits(data), QSerialPort::StopBits(stop));
        auto device = createSerialDevice(p.portName);
        QString error;
        const bool opened = device->open(p, &error);
        QVERIFY2(opened == message.isEmpty(), qPrintable(error));
        if (!opened) QVERIFY2(error.contains(message), qPrintable(error));
    }

    // Output dropped at close (a line that will never take it) is dropped
    // on the device server too: PURGE-DATA of its transmit buffer, after
    // the data it concerns.
    void discardPurgesTheServer()
    {
        StrictTelnetServer server;
        const SerialParameters p = strictLine(server);
        auto device = createSerialDevice(p.portName);
        QString error;
        QVERIFY2(device->open(p, &error), qPrintable(error));
        int written = 0;
        QCOMPARE(device->writeSome("G1 X1\n", 6, &written), SerialDevice::WriteResult::Taken);
        device->discardOutput();
        device->close();
        QTRY_COMPARE(server.purges(), QList<int>{2});
        QCOMPARE(server.dataAtPurges(), QList<int>{6});
    }

    // What a device server sends after the open that leaves the data in
    // doubt fails the port loudly (the window tells a lost port), after the
    // data that came before it.
    void brokenAfterOpen_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("message");
        QTest::newRow("subnegotiation without end")
            << b({'G', '1', IAC, SB, CPO, 107}) + QByteArray(300, 'x') << "without its end (IAC SE)";
        QTest::newRow("binary ended") << b({'G', '1', IAC, WONT, 0, 'x'}) << "binary transmission";
    }
    void brokenAfterOpen()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, message);
        StrictTelnetServer server;
        SerialLink link;
        QByteArray got;
        connect(&link, &SerialLink::received, this, [&](const QByteArray &bytes) { got += bytes; });
        QSignalSpy lost(&link, &SerialLink::lost);
        QString error;
        QVERIFY2(link.open(strictLine(server), &error), qPrintable(error));
        server.send(sent);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        const QString why = lost.at(0).at(0).toString();
        QVERIFY2(why.contains(message), qPrintable(why));
        QTRY_COMPARE(got, QByteArray("G1"));
        QVERIFY(!link.isOpen());
    }

    // A host name whose look-up is slow (a name server that does not
    // answer): openAsync() returns at once, close() during the look-up
    // returns at once and the attempt is never told; a look-up that answers
    // opens the port.
    void slowNameLookup()
    {
        int port = 0;
        const int listener = loopbackSocket(&port, 8); // takes connections, all a raw port needs
        QVERIFY(port > 0);
        SlowLookup slow;
        SerialLink link;
        link.setDeviceFactory([&] { return createNetworkSerialDevice(slow.lookup(4000ms, {"127.0.0.1"})); });
        SerialParameters p;
        p.portName = QStringLiteral("tcp://mill-3.shop.test:%1").arg(port);
        p.baudRate = 115200;
        QSignalSpy opened(&link, &SerialLink::opened);
        QElapsedTimer took;
        took.start();
        link.openAsync(p);
        const qint64 openMs = took.elapsed();
        QTRY_COMPARE(slow.calls(), 1);
        took.restart();
        link.close();
        const qint64 closeMs = took.elapsed();
        qInfo("openAsync() returned after %lld ms, close() during the look-up after %lld ms", openMs,
              closeMs);
        QVERIFY2(openMs < 500, qPrintable(QString::number(openMs)));
        QVERIFY2(closeMs < 500, qPrintable(QString::number(closeMs)));
        QVERIFY(!link.isOpen() && !link.isOpening());
        slow.release();
        QTRY_COMPARE(slow.done(), 1);
        QTest::qWait(100);
        QCOMPARE(opened.size(), 0);

        link.openAsync(p);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        QVERIFY2(opened.at(0).at(0).toBool(), qPrintable(opened.at(0).at(1).toString()));
        link.close();

        // The system's resolver for a name it knows.
        auto device = createSerialDevice(QStringLiteral("tcp://localhost:%1").arg(port));
        p.portName = QStringLiteral("tcp://localhost:%1").arg(port);
        QString error;
        QVERIFY2(device->open(p, &error), qPrintable(error));
        device->close();
        ::close(listener);
    }

    // A look-up that takes longer than its limit, finds nothing, or finds
    // no address: the open fails and says why, within the limit.
    void nameLookupFails_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("message");
        QTest::newRow("name server silent")
            << 3000 << QStringList{"127.0.0.1"} << "was not found within 0.3 s";
        QTest::newRow("unknown") << 0 << QStringList() << "is not known";
        QTest::newRow("no address") << 0 << QStringList{"mill"} << "has no address to connect to";
    }
    void nameLookupFails()
    {
        QFETCH(int, delayMs);
        QFETCH(QStringList, addresses);
        QFETCH(QString, message);
        int port = 0;
        const int listener = loopbackSocket(&port, 8);
        SlowLookup slow;
        auto device =
            createNetworkSerialDevice(slow.lookup(std::chrono::milliseconds(delayMs), addresses), 300ms);
        SerialParameters p;
        p.portName = QStringLiteral("tcp://mill-3.shop.test:%1").arg(port);
        QString error;
        QElapsedTimer took;
        took.start();
        QVERIFY(!device->open(p, &error));
        QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(error.startsWith(p.portName + QStringLiteral(": ")) && error.contains(message),
                 qPrintable(error));
        ::close(listener);
    }

    // The settings asked for, and the server's answers read back.
    void portSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("control");
        QTest::newRow("115200 8N1 Xon/Xoff")
            << 115200 << int(QSerialPort::NoParity) << int(QSerialPort::OneStop) << 2 << 1;
        QTest::newRow("9600 7E2 RTS/CTS")
            << 9600 << int(QSerialPort::EvenParity) << int(QSerialPort::TwoStop) << 1 << 3;
        // 0x0000FFFF: two bytes of the value are 255 and go escaped.
        QTest::newRow("65535 odd") << 65535 << int(QSerialPort::OddParity) << int(QSerialPort::OneStop) << 0
                                   << 1;
    }
    void portSettings()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, stop);
        QFETCH(int, flow);
        QFETCH(int, control);
        SerialParameters p;
        p.baudRate = baud;
        p.parity = QSerialPort::Parity(parity);
        p.dataBits = QSerialPort::Data7;
        p.stopBits = QSerialPort::StopBits(stop);
        p.flowCode = flow;
        const QByteArray wire = TelnetCodec::portSettings(p);
        // A server that answers each command with its own value (plus 100).
        QByteArray echoed = wire;
        for (int i = 0; i + 3 < echoed.size(); ++i)
            if (uchar(echoed.at(i)) == IAC && uchar(echoed.at(i + 1)) == SB && uchar(echoed.at(i + 2)) == CPO)
                echoed[i + 3] = char(uchar(echoed.at(i + 3)) + 100);
        TelnetCodec codec;
        QByteArray data;
        for (char c : echoed)
            codec.feed(&c, 1, &data);
        QVERIFY(data.isEmpty());
        const auto &c = codec.confirmed();
        QCOMPARE(c.baudRate.value_or(0), quint32(baud));
        QCOMPARE(c.dataSize.value_or(0), 7);
        QCOMPARE(c.parity.value_or(0), TelnetCodec::parityCode(p.parity));
        QCOMPARE(c.stopSize.value_or(0), TelnetCodec::stopSizeCode(p.stopBits));
        QCOMPARE(c.control.value_or(0), control);
    }

    void serverRefusals_data();
    void serverRefusals();

    void portNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("why");
        QTest::newRow("raw") << "tcp://192.168.1.20:4001" << true << "192.168.1.20" << 4001 << "";
        QTest::newRow("rfc2217 name")
            << "rfc2217://lathe-3.shop.local:2217" << true << "lathe-3.shop.local" << 2217 << "";
        QTest::newRow("upper case scheme") << "TCP://mill:7000" << true << "mill" << 7000 << "";
        QTest::newRow("ipv6") << "tcp://[::1]:4001" << true << "::1" << 4001 << "";
        QTest::newRow("no port") << "tcp://mill" << true << "" << 0 << "the port number is missing";
        QTest::newRow("port 0") << "tcp://mill:0" << true << "" << 0 << "1 to 65535";
        QTest::newRow("port too big") << "rfc2217://mill:65536" << true << "" << 0 << "1 to 65535";
        QTest::newRow("port not digits") << "tcp://mill:40a" << true << "" << 0 << "1 to 65535";
        QTest::newRow("no host") << "tcp://:4001" << true << "" << 0 << "the host is missing";
        QTest::newRow("path after") << "tcp://mill:4001/x" << true << "" << 0 << "1 to 65535";
        QTest::newRow("user part") << "tcp://op@mill:4001" << true << "" << 0 << "no host name";
        QTest::newRow("space in host") << "tcp://my mill:4001" << true << "" << 0 << "no host name";
        QTest::newRow("bad ipv6") << "tcp://[mill]:4001" << true << "" << 0 << "no IPv6 address";
        QTest::newRow("device") << "/dev/ttyUSB0" << false << "" << 0 << "";
        QTest::newRow("windows port") << "COM3" << false << "" << 0 << "";
    }
    void portNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, network);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, why);
        QCOMPARE(NetworkPortName::isNetworkName(name), network);
        if (!network) {
            QVERIFY(networkPortNameProblem(name).isEmpty());
            return;
        }
        QString error;
        const auto parsed = NetworkPortName::parse(name, &error);
        QCOMPARE(parsed.has_value(), !host.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->host, host);
            QCOMPARE(int(parsed->port), port);
            QVERIFY(networkPortNameProblem(name).isEmpty());
        } else {
            QVERIFY2(error.contains(why), qPrintable(error));
            QVERIFY2(error.contains(name), qPrintable(error));
            QCOMPARE(networkPortNameProblem(name), error);
        }
    }
};

// What an RFC 2217 open says when the device server does not do as asked
// (115200 8N1, no flow control).
void TelnetCodecTest::serverRefusals_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");
    const QByteArray rest = answer(2, {8}) + answer(3, {1}) + answer(4, {1});
    QTest::newRow("no COM Port Control") << b({IAC, DONT, CPO}) << "does not offer port control";
    QTest::newRow("another baud rate")
        << b({IAC, DO, CPO}) + answer(1, {0, 0, 0x25, 0x80}) + rest + answer(5, {1})
        << "set 9600 baud instead of 115200";
    QTest::newRow("another parity") << b({IAC, DO, CPO}) + answer(1, {0, 1, 0xc2, 0}) + answer(2, {8}) +
                                           answer(3, {3}) + answer(4, {1}) + answer(5, {1})
                                    << "refused the line parameters";
    QTest::newRow("another handshake")
        << b({IAC, DO, CPO}) + answer(1, {0, 1, 0xc2, 0}) + rest + answer(5, {3}) << "refused the handshake";
    QTest::newRow("no answers") << b({IAC, DO, CPO}) << "did not confirm the port settings";
}

void TelnetCodecTest::serverRefusals()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    ScriptedServer server(script);
    SerialParameters p;
    p.portName = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
    p.baudRate = 115200;
    auto device = createSerialDevice(p.portName);
    QString error;
    QVERIFY(!device->open(p, &error));
    QVERIFY2(error.startsWith(p.portName + QStringLiteral(": ")) && error.contains(message),
             qPrintable(error));
    QVERIFY(!device->isOpen());
}

QTEST_GUILESS_MAIN(TelnetCodecTest)
#include "tst_telnet_codec.moc"
