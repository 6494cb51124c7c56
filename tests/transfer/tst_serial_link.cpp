// The serial layer on real pseudo-terminals and on the fake port: line
// parameters, received bytes in order and coalesced, a hung-up line, the
// writer for workers, CTS, the drain before close, wake() from other threads,
// an open that does not wait.

#include "LoopbackSocket.h"
#include "SerialLink.h"
#include "TransferTestSupport.h"
#include "UnitComPortFunction.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class SerialLinkTest : public QObject
{
    Q_OBJECT

    static SerialParameters line(const QString &port, const QString &data, const QString &stop,
                                 const QString &flow = QStringLiteral("None"),
                                 const QString &baud = QStringLiteral("38400"))
    {
        return *ParametersFromPortSetting(
            {QStringLiteral("t"), port, baud, QStringLiteral("None"), data, stop, flow});
    }

    // A link on a fake port fed by a writer, as a worker uses it.
    struct WriterRig
    {
        std::shared_ptr<FakeLine> fake = std::make_shared<FakeLine>();
        SerialLink link;
        SerialWriter writer;
        WriterRig()
        {
            writer.setLink(&link);
            link.setSource(&writer);
        }
        bool open(const SerialParameters &params)
        {
            return link.open(std::make_unique<FakeSerialDevice>(fake), params);
        }
    };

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
    // byte, waits while held (and, in the RTS/CTS modes, while CTS is off),
    // and a cancel ends it.
    void writerForWorkers()
    {
        WriterRig rig;
        auto &[fake, link, writer] = rig;
        QVERIFY(rig.open(line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"),
                              QStringLiteral("RTS/CTS"))));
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
        QTRY_COMPARE(link.cts(), 0);
        std::thread second([&] { ok = writer.write("SHOW\r", &count); });
        QTest::qWait(100);
        writer.cancel();
        second.join();
        QVERIFY(!ok);
        QCOMPARE(count, 0);
        QCOMPARE(fake->written(), QByteArray("+++"));
        link.close();
    }

    // A writer that obeys DC3/DC1 itself, on the I/O thread: held from the
    // start until DC1, a DC3 holds it within two characters, DC1 goes on; a
    // streaming worker's queue() returns while bytes still wait, and all of
    // them go out once, in order.
    void writerObeysXonXoff()
    {
        WriterRig rig;
        auto &[fake, link, writer] = rig;
        writer.setObeyXonXoff(true);
        writer.setHeld(true);
        QVERIFY(rig.open(line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"),
                              QStringLiteral("Xon/Xoff"), QStringLiteral("115200"))));
        QByteArray text;
        for (int i = 0; i < 400; ++i)
            text += QByteArray::number(i) + ' ';
        std::atomic<bool> queued{false};
        bool ok = false;
        std::thread worker([&] {
            ok = writer.queue(text, 1000);
            queued = true;
            ok = ok && writer.write("END");
        });
        QTest::qWait(100);
        QCOMPARE(fake->written(), QByteArray());
        fake->inject("\x11");
        QTRY_VERIFY(queued.load());
        QVERIFY(fake->written().size() < text.size());
        QVERIFY(fake->waitForWritten(400, 5000));
        const auto t = SerialSource::Clock::now();
        fake->inject("\x13");
        QTest::qWait(60);
        int after = 0;
        for (const FakeLine::Write &w : fake->writes())
            after += w.time > t;
        QVERIFY2(after <= 2, qPrintable(QString::number(after)));
        fake->inject("\x11");
        worker.join();
        QVERIFY(ok);
        QCOMPARE(fake->written(), text + "END");
        link.close();
    }

    // A thread held up between the start of its turn and its write (another
    // thread ran; the driver took its time) hands the character over late:
    // the line clock counts from the hand-over, so no more than two
    // characters ever wait below the program, even when the write before was
    // late and this one is not (a UART's FIFO hides them from the driver's
    // queue, so only the clock keeps the count).
    void lateHandOverKeepsTwoBelow()
    {
        // Every seventh write waits two thirds of a character first.
        class LateWrites final : public SerialDevice
        {
        public:
            LateWrites(std::shared_ptr<FakeLine> line, Clock::duration delay)
                : Fake(std::move(line)), Delay(delay)
            {
            }
            bool open(const SerialParameters &p, QString *e) override { return Fake.open(p, e); }
            void close() override { Fake.close(); }
            bool isOpen() const override { return Fake.isOpen(); }
            WaitResult wait(Clock::time_point d) override { return Fake.wait(d); }
            bool read(QByteArray *into) override { return Fake.read(into); }
            WriteResult write(char c) override { return Fake.write(c); }
            WriteResult writeSome(const char *data, int size, int *taken) override
            {
                if (++Writes % 7 == 0) {
                    const auto until = Clock::now() + Delay;
                    while (Clock::now() < until) {
                    }
                }
                return Fake.writeSome(data, size, taken);
            }
            int cts() override { return Fake.cts(); }
            qint64 outputQueue() override { return Fake.outputQueue(); }
            DrainResult drain(Clock::time_point d) override { return Fake.drain(d); }
            void discardOutput() override { Fake.discardOutput(); }
            void wake() override { Fake.wake(); }
            QString errorString() const override { return Fake.errorString(); }

        private:
            FakeSerialDevice Fake;
            Clock::duration Delay;
            int Writes = 0;
        };
        const SerialParameters params = line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"),
                                             QStringLiteral("None"), QStringLiteral("115200"));
        WriterRig rig;
        auto &[fake, link, writer] = rig;
        fake->setWireRate(params.charactersPerSecond());
        fake->setHiddenBuffer(16);
        QVERIFY(link.open(std::make_unique<LateWrites>(fake, link.characterTime() * 2 / 3), params));
        QVERIFY(writer.write(QByteArray(6000, 'N')));
        link.close();
        const std::vector<FakeLine::Write> handed = fake->writes(), started = fake->wire();
        QCOMPARE(started.size(), handed.size());
        int most = 0;
        for (size_t i = 0, first = 0; i < handed.size(); ++i) {
            // Handed over by then (this one included) and not yet started.
            while (first < i && started[first].time <= handed[i].time)
                ++first;
            int below = 0;
            for (size_t j = first; j <= i; ++j)
                below += started[j].time > handed[i].time;
            most = std::max(most, below);
        }
        QVERIFY2(most <= 2, qPrintable(QString::number(most)));
    }

    // RTS/CTS on a USB adapter whose modem-line read costs 1 ms, at 115200
    // baud: a CTS drop stops the line within two characters, whether or not
    // the adapter's own buffer shows in the driver's output queue; nothing is
    // lost, and the link sees the drop.
    void ctsDropStopsTheLine_data()
    {
        QTest::addColumn<int>("hiddenBuffer");
        QTest::newRow("queue counted whole") << 0;
        QTest::newRow("adapter buffer of 64 not counted") << 64;
    }
    void ctsDropStopsTheLine()
    {
        QFETCH(int, hiddenBuffer);
        const SerialParameters params = line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"),
                                             QStringLiteral("RTS/CTS"), QStringLiteral("115200"));
        WriterRig rig;
        auto &[fake, link, writer] = rig;
        fake->setWireRate(params.charactersPerSecond());
        fake->setHiddenBuffer(hiddenBuffer);
        fake->setModemReadCost(std::chrono::microseconds(1000));
        QSignalSpy cts(&link, &SerialLink::ctsChanged);
        writer.setObeyCts(true);
        QVERIFY(rig.open(params));
        QByteArray text;
        for (int i = 0; i < 8000; ++i)
            text.append(static_cast<char>('A' + i % 26));
        bool ok = false;
        std::thread worker([&] { ok = writer.write(text); });
        for (int cycle = 0; cycle < 3; ++cycle) {
            QTRY_VERIFY(fake->wire().size() >= static_cast<size_t>(1000 + cycle * 2000));
            const auto dropped = FakeLine::Clock::now();
            fake->setCts(0);
            QTRY_COMPARE(cts.count(), 2 * cycle + 1);
            QTest::qWait(50);
            int afterDrop = 0;
            for (const FakeLine::Write &w : fake->wire())
                if (w.time > dropped) ++afterDrop;
            QVERIFY2(afterDrop <= 2, qPrintable(QString::number(afterDrop)));
            int handed = 0;
            for (const FakeLine::Write &w : fake->writes())
                if (w.time > dropped) ++handed;
            QVERIFY2(handed <= hiddenBuffer + 2, qPrintable(QString::number(handed)));
            fake->setCts(1);
        }
        worker.join();
        QVERIFY(ok);
        QTRY_COMPARE(fake->wire().size(), static_cast<size_t>(text.size()));
        QByteArray onWire;
        for (const FakeLine::Write &w : fake->wire())
            onWire.append(w.byte);
        QCOMPARE(onWire, text);
        link.close();
    }

    // A machine that holds the line (CTS off) while the driver still holds
    // characters for it: the link asks the driver's queue again when those
    // characters could have left, and then at a slowing pace, not every half
    // character for as long as the machine holds (minutes at a tool change);
    // when CTS comes back the rest goes out at once, nothing lost.
    void heldQueueIsAskedAtASlowingPace()
    {
        const SerialParameters params = line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"),
                                             QStringLiteral("RTS/CTS"), QStringLiteral("115200"));
        WriterRig rig;
        auto &[fake, link, writer] = rig;
        fake->setWireRate(params.charactersPerSecond());
        QVERIFY(rig.open(params));
        QVERIFY(writer.write(QByteArray(200, 'A')));
        // The machine drops CTS; the watcher tells the link a few ms later,
        // so the driver holds what it had been given by then.
        fake->setCts(0);
        bool ok = false;
        std::thread worker([&] { ok = writer.write(QByteArray(50, 'B')); });
        QTRY_COMPARE(link.cts(), 0);
        QTest::qWait(50);
        const int before = fake->queueQuestions();
        QTest::qWait(500);
        const int asked = fake->queueQuestions() - before;
        // Every 5 ms at most: about 100 in half a second (every 100 us: 5000).
        QVERIFY2(asked <= 250, qPrintable(QString::number(asked)));
        fake->setCts(1);
        worker.join();
        QVERIFY(ok);
        QTRY_COMPARE(fake->wire().size(), size_t(250));
        link.close();
    }

    // Without the RTS/CTS handshake the modem lines are read once, when the
    // port opens, never while sending (each read may cost a USB request).
    void noModemReadsWithoutHardwareHandshake()
    {
        WriterRig rig;
        QVERIFY(rig.open(line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"),
                              QStringLiteral("Xon/Xoff"), QStringLiteral("115200"))));
        QVERIFY(rig.writer.write(QByteArray(500, 'N')));
        QTest::qWait(100);
        QCOMPARE(rig.fake->modemReads(), 1);
        rig.link.close();
    }

    // close() lets what the port still holds go out before it closes the
    // port; a line that never takes it (CTS off for good) holds the close
    // only for a moment, and what it held is dropped.
    void closeDrainsThePortFirst()
    {
        const SerialParameters params = line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"),
                                             QStringLiteral("RTS/CTS"), QStringLiteral("115200"));
        WriterRig rig;
        auto &[fake, link, writer] = rig;
        fake->setWireRate(1000);
        fake->setHiddenBuffer(64); // the adapter takes all 50 bytes while CTS holds them
        QVERIFY(rig.open(params));
        fake->setCts(0);
        QVERIFY(writer.write(QByteArray(50, 'D')));
        QCOMPARE(fake->queued(), 50);
        std::thread machine([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            fake->setCts(1);
        });
        link.close();
        machine.join();
        QCOMPARE(fake->queuedAtClose(), 0);
        QCOMPARE(fake->wire().size(), static_cast<size_t>(50));

        QVERIFY(rig.open(params));
        fake->setCts(0);
        QVERIFY(writer.write(QByteArray(50, 'E')));
        QCOMPARE(fake->queued(), 50);
        QElapsedTimer closing;
        closing.start();
        link.close();
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(fake->queuedAtClose(), 0);
        QCOMPARE(fake->wire().size(), static_cast<size_t>(50));
    }

    // Received bytes reach the owner in order, and a busy owner gets them in
    // one notification, not one per byte.
    void receivedBytesAreCoalesced()
    {
        auto fake = std::make_shared<FakeLine>();
        SerialLink link;
        QByteArray got;
        int notifications = 0;
        connect(&link, &SerialLink::received, this, [&](const QByteArray &b) {
            got += b;
            ++notifications;
        });
        QVERIFY(link.open(std::make_unique<FakeSerialDevice>(fake),
                          line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"))));
        QByteArray sent;
        for (int i = 0; i < 300; ++i) {
            const char c = static_cast<char>(i % 253);
            sent.append(c);
            fake->inject(QByteArray(1, c));
            std::this_thread::sleep_for(std::chrono::microseconds(300)); // the owner is busy meanwhile
        }
        QTRY_COMPARE(got.size(), sent.size());
        QCOMPARE(got, sent);
        QVERIFY2(notifications <= 2, qPrintable(QString::number(notifications)));
        link.close();
    }

    // openAsync() returns at once and tells the outcome later: a device server
    // that takes the connection but never answers the port settings fails
    // after its time-out, without the caller waiting; an attempt ended by
    // close() stops at once and is never told; a port that opens is told as
    // open.
    void openAsyncTellsLater()
    {
        int port = 0;
        const int silent = loopbackSocket(&port, 4); // listens, never accepts
        QVERIFY(port > 0);
        const SerialParameters server = line(QStringLiteral("rfc2217://127.0.0.1:%1").arg(port),
                                             QStringLiteral("8"), QStringLiteral("1"));
        SerialLink link;
        QSignalSpy opened(&link, &SerialLink::opened);
        QElapsedTimer took;
        took.start();
        link.openAsync(server);
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(link.isOpening());
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        QCOMPARE(opened.at(0).at(0).toBool(), false);
        QVERIFY(!opened.at(0).at(1).toString().isEmpty());
        QVERIFY(!link.isOpen() && !link.isOpening());

        link.openAsync(server);
        QTest::qWait(100);
        took.restart();
        link.close(); // gives up waiting for the server's answer at once
        QVERIFY2(took.elapsed() < 1500, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!link.isOpening());
        QTest::qWait(200);
        QCOMPARE(opened.size(), 1);
        ::close(silent);

        QTemporaryDir dir;
        PtyPair pair(dir.path());
        QVERIFY(pair.ready());
        link.openAsync(line(pair.pc(), QStringLiteral("8"), QStringLiteral("1")));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 20000);
        QVERIFY2(opened.at(1).at(0).toBool(), qPrintable(opened.at(1).at(1).toString()));
        QVERIFY(link.isOpen());
        link.close();
    }

    // wake() may come from any thread at any time, also while the link opens
    // and closes its port, and through waker() after the link is gone.
    void wakeFromAnotherThreadDuringOpenAndClose()
    {
        auto fake = std::make_shared<FakeLine>();
        auto link = std::make_unique<SerialLink>();
        const SerialParameters params =
            line(QStringLiteral("fake"), QStringLiteral("8"), QStringLiteral("1"));
        std::atomic<bool> done{false};
        std::shared_ptr<SerialWake> waker = link->waker();
        std::thread hammer([&] {
            while (!done.load()) {
                link->wake();
                waker->wake();
            }
        });
        for (int i = 0; i < 300; ++i) {
            QVERIFY(link->open(std::make_unique<FakeSerialDevice>(fake), params));
            if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            link->close();
        }
        done = true;
        hammer.join();
        QCOMPARE(fake->openCount(), 300);
        link.reset();
        waker->wake(); // the link is gone: nothing happens
    }
};

QTEST_GUILESS_MAIN(SerialLinkTest)
#include "tst_serial_link.moc"
