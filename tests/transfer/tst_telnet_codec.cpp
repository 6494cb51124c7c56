// The Telnet side of a network port: IAC escaping both ways, negotiation
// answers, COM Port Control notifications split across reads, a peer that
// sends garbage; what an RFC 2217 open says when the device server does not
// do as asked; and the network port names.

#include "NetworkSerialDevice.h"
#include "SerialParameters.h"
#include "TelnetCodec.h"

#include "LoopbackSocket.h"

#include <QtTest>
#include <thread>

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

        QTest::newRow("IAC IAC split") << QList<QByteArray>{b({'X', IAC}), b({IAC, 'Y'})}
                                       << b({'X', 255, 'Y'}) << QByteArray() << -1 << false;
        QTest::newRow("modem state split in every byte")
            << QList<QByteArray>{b({'a', IAC}), b({SB}),  b({CPO}),    b({107}),
                                 b({0x11}),     b({IAC}), b({SE, 'b'})}
            << QByteArray("ab") << QByteArray() << 0x11 << false;
        QTest::newRow("255 inside a subnegotiation value")
            << QList<QByteArray>{b({IAC, SB, CPO, 107, IAC}), b({IAC, IAC, SE})} << QByteArray()
            << QByteArray() << 255 << false;
        QTest::newRow("unknown options refused")
            << QList<QByteArray>{b({IAC, WILL, 1, IAC, DO, 24, 'z'})} << QByteArray("z")
            << b({IAC, DONT, 1, IAC, WONT, 24}) << -1 << false;
        QTest::newRow("NOP and go-ahead ignored") << QList<QByteArray>{b({'1', IAC, 241, '2', IAC, 249, '3'})}
                                                  << QByteArray("123") << QByteArray() << -1 << false;
        QTest::newRow("server suspends, resumes, suspends")
            << QList<QByteArray>{b({IAC, SB, CPO, 108, IAC, SE, IAC, SB, CPO, 109, IAC, SE}),
                                 b({IAC, SB, CPO, 108, IAC, SE})}
            << QByteArray() << QByteArray() << -1 << true;
        QTest::newRow("oversized subnegotiation dropped whole")
            << QList<QByteArray>{b({IAC, SB, CPO, 107}) + QByteArray(5000, 0x10), b({IAC, SE, 'k'})}
            << QByteArray("k") << QByteArray() << -1 << false;
        QTest::newRow("modem state of wrong length ignored")
            << QList<QByteArray>{b({IAC, SB, CPO, 107, 0x10, 0x10, IAC, SE})} << QByteArray() << QByteArray()
            << -1 << false;
        QTest::newRow("subnegotiation broken off by a command")
            << QList<QByteArray>{b({IAC, SB, CPO, 107, 0x10, IAC, WILL, 5, 'q'})} << QByteArray("q")
            << b({IAC, DONT, 5}) << -1 << false;
        QTest::newRow("other option's subnegotiation ignored")
            << QList<QByteArray>{b({IAC, SB, 24, 1, IAC, SE, 'r'})} << QByteArray("r") << QByteArray() << -1
            << false;
    }
    void feed()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, replies);
        QFETCH(int, modemState);
        QFETCH(bool, suspended);
        TelnetCodec codec;
        QByteArray got;
        for (const QByteArray &p : pieces)
            codec.feed(p, &got);
        QCOMPARE(got, data);
        QCOMPARE(codec.takeReplies(), replies);
        QCOMPARE(codec.modemState(), modemState);
        QCOMPARE(codec.suspended(), suspended);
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
