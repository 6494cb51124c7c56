// The serial layer on real pseudo-terminals and on the fake port: line
// parameters, received bytes in order, a hung-up line, the writer for workers.

#include "SerialLink.h"
#include "TransferTestSupport.h"
#include "UnitComPortFunction.h"

#include <QSignalSpy>
#include <QtTest>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class SerialLinkTest : public QObject
{
    Q_OBJECT

    static SerialParameters line(const QString &port, const QString &data, const QString &stop)
    {
        return *ParametersFromPortSetting({QStringLiteral("t"), port, QStringLiteral("38400"),
                                           QStringLiteral("None"), data, stop, QStringLiteral("None")});
    }

private Q_SLOTS:
    // termios has no 1.5 stop bits: with 5 data bits the UART's two stop bits
    // are 1.5; otherwise the port is refused with a message.
    void oneAndAHalfStopBits()
    {
        QTemporaryDir dir;
        PtyPair pair(dir.path());
        QVERIFY(pair.ready());
        SerialLink link;
        QString error;
        QVERIFY2(link.open(line(pair.pc(), QStringLiteral("5"), QStringLiteral("1.5")), &error),
                 qPrintable(error));
        link.close();
        QVERIFY(!link.open(line(pair.pc(), QStringLiteral("8"), QStringLiteral("1.5")), &error));
        QVERIFY2(error.contains(QStringLiteral("1.5 stop bits")), qPrintable(error));
        QVERIFY(!link.isOpen());
        QVERIFY(!link.open(
            line(dir.filePath(QStringLiteral("absent")), QStringLiteral("8"), QStringLiteral("1")), &error));
        QVERIFY(error.contains(QStringLiteral("absent")));
    }

    // Everything the far end writes arrives in order on the owner's thread.
    void receivedInOrder()
    {
        QTemporaryDir dir;
        PtyPair pair(dir.path());
        QVERIFY(pair.ready());
        SerialLink link;
        QByteArray got;
        connect(&link, &SerialLink::received, this, [&](const QByteArray &b) { got += b; });
        QVERIFY(link.open(line(pair.pc(), QStringLiteral("8"), QStringLiteral("1"))));
        QByteArray sent;
        for (int i = 0; i < 20000; ++i)
            sent.append(static_cast<char>(i * 7 % 251));
        const int fd = ::open(pair.machine().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        qsizetype at = 0;
        while (at < sent.size()) {
            const ssize_t n = ::write(fd, sent.constData() + at, std::min<qsizetype>(512, sent.size() - at));
            QVERIFY(n > 0);
            at += n;
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(got.size(), sent.size());
        QCOMPARE(got, sent);
        ::close(fd);
    }

    // A line that hangs up is closed at once and reported once.
    void hungUpLineIsClosedAndReportedOnce()
    {
        QTemporaryDir dir;
        auto pair = std::make_unique<PtyPair>(dir.path());
        QVERIFY(pair->ready());
        SerialLink link;
        QSignalSpy lost(&link, &SerialLink::lost);
        QVERIFY(link.open(line(pair->pc(), QStringLiteral("8"), QStringLiteral("1"))));
        pair.reset(); // socat ends: the far end is gone
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!link.isOpen());
        QTest::qWait(200);
        QCOMPARE(lost.count(), 1);
    }

    // The writer a worker uses: write() blocks until the line took every
    // byte, waits while held, and a cancel ends it.
    void writerForWorkers()
    {
        auto fake = std::make_shared<FakeLine>();
        SerialLink link;
        SerialWriter writer;
        writer.setLink(&link);
        link.setSource(&writer);
        QVERIFY(link.open(std::make_unique<FakeSerialDevice>(fake),
                          line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"))));
        writer.setHeld(true);
        bool ok = false;
        qint64 count = -1;
        std::thread worker([&] { ok = writer.write("+++", &count); });
        QTest::qWait(100);
        QCOMPARE(fake->written(), QByteArray());
        writer.setHeld(false);
        worker.join();
        QVERIFY(ok);
        QCOMPARE(count, 3);
        QCOMPARE(fake->written(), QByteArray("+++"));

        writer.setObeyCts(true);
        fake->setCts(0);
        QTest::qWait(50);
        std::thread second([&] { ok = writer.write("SHOW\r", &count); });
        QTest::qWait(100);
        writer.cancel();
        second.join();
        QVERIFY(!ok);
        QCOMPARE(count, 0);
        QCOMPARE(fake->written(), QByteArray("+++"));
        link.close();
    }
};

QTEST_GUILESS_MAIN(SerialLinkTest)
#include "tst_serial_link.moc"
