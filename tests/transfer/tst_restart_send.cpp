// A send that restarts in mid-program: the engine over a fake port (the exact
// bytes), and corvel-cli send --restart-at against cnc-sim over a
// pseudo-terminal pair.

#include "NcFraming.h"
#include "SerialLink.h"
#include "TransferTestSupport.h"
#include "TransportThread.h"
#include "UnitComPortFunction.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class RestartSendTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }

    // The engine over a fake port, no handshake, 115200 baud.
    struct Rig
    {
        std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
        SerialLink link;
        TransportThread engine;
        QSignalSpy started{&engine, &TransportThread::fileStarted};
        QSignalSpy progress{&engine, &TransportThread::progress};
        QSignalSpy finished{&engine, &TransportThread::finished};
        QSignalSpy failed{&engine, &TransportThread::fileFailed};

        Rig(const QStringList &files, qint64 offset, const QByteArray &lead)
        {
            engine.setLink(&link);
            engine.setFlow(0);
            engine.setFileList(files);
            engine.setStandby(false);
            engine.setStartAt(offset, lead);
            link.setSource(&engine);
            const QStringList fields =
                SplitPortSetting(portSetting(QStringLiteral("fake"), QStringLiteral("None")));
            QString error;
            if (!link.open(std::make_unique<FakeSerialDevice>(line), *ParametersFromPortSetting(fields), &error))
                qWarning() << error;
        }
        ~Rig()
        {
            engine.requestStop();
            link.close();
        }
    };

private Q_SLOTS:
    // DC2, "%" and a line end, the header, the program from the block to its
    // closing "%", DC4: the same as a whole file that held just that, framed
    // by the same rules ("O" as ":", in the header too; nothing after the
    // closing "%"). Every byte goes once also when the driver refuses each
    // byte once. Progress counts what goes: the lead and the file from the
    // block.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("from"); // the block the send starts at
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<QByteArray>("onLine");
        const QByteArray program("%\nO1234(SHAFT)\nN10 G54 G90\nN20 T1 M6\nN30 G1 X1\nN40 X2\nM30\n%\nAFTER\n");
        QTest::newRow("header, O as colon")
            << program << QByteArray("N30") << QByteArray("G54 G90\n(TOOL 1)\nT1 M6\n") << QByteArray("\n")
            << QByteArray("%\nG54 G90\n(T::L 1)\nT1 M6\nN30 G1 X1\nN40 X2\nM30\n%");
        QTest::newRow("no header") << program << QByteArray("N40") << QByteArray() << QByteArray("\n")
                                   << QByteArray("%\nN40 X2\nM30\n%");
        QTest::newRow("CR LF program")
            << QByteArray("%\r\nO1\r\nN10 G90\r\nN20 X1\r\n%\r\n") << QByteArray("N20")
            << QByteArray("G90\r\n") << QByteArray("\r\n") << QByteArray("%\r\nG90\r\nN20 X1\r\n%");
        QTest::newRow("from the closing percent sign")
            << program << QByteArray("%\nAFTER") << QByteArray() << QByteArray("\n") << QByteArray("%\n%");
        QTest::newRow("program without a closing percent sign is sent to its end")
            << QByteArray("%\nN10 X1\nN20 X2\n") << QByteArray("N20") << QByteArray("G90\n")
            << QByteArray("\n") << QByteArray("%\nG90\nN20 X2\n");
    }
    void framing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, lineEnd);
        QFETCH(QByteArray, onLine);
        const qint64 offset = content.lastIndexOf(from);
        QVERIFY(offset > 0);
        const QByteArray lead = RestartLead(header, lineEnd);
        const QByteArray expected = Nc::DC2 + onLine + Nc::DC4;
        QCOMPARE(FrameProgram(lead + content.mid(offset)), expected);
        for (const bool refuse : {false, true}) {
            Rig rig({file(QStringLiteral("r.nc"), content)}, offset, lead);
            if (refuse) rig.line->refuseOnce([](char, qsizetype) { return true; });
            rig.engine.press();
            QTRY_COMPARE(rig.finished.count(), 1);
            QVERIFY2(rig.line->written() == expected, rig.line->written().toHex().constData());
            QCOMPARE(rig.started.count(), 1);
            const qint64 size = lead.size() + content.size() - offset;
            QCOMPARE(rig.started.at(0).at(1).toLongLong(), size);
            QByteArray text;
            for (const QList<QVariant> &p : rig.progress)
                text += p.at(3).toByteArray();
            QCOMPARE(text, onLine);
            const QList<QVariant> last = rig.progress.last();
            QCOMPARE(last.at(1).toLongLong(), qint64(onLine.size()));
            QCOMPARE(last.at(2).toLongLong(), size);
            QCOMPARE(rig.engine.standing().sent, qint64(onLine.size()));
        }
    }

    // Only the first file restarts; the next one goes whole.
    void nextFileGoesWhole()
    {
        const QByteArray first("%\nN10 X1\nN20 X2\n%\n");
        const QByteArray second("%\nO2\nG0 X0\n%\n");
        Rig rig({file(QStringLiteral("a.nc"), first), file(QStringLiteral("b.nc"), second)},
                first.indexOf("N20"), RestartLead("G90\n", "\n"));
        rig.engine.press();
        QTRY_COMPARE(rig.line->written(), QByteArray("\x12%\nG90\nN20 X2\n%\x14"));
        rig.engine.press(); // pause -> continue
        rig.engine.press(); // continue -> the next file
        QTRY_COMPARE(rig.finished.count(), 1);
        QCOMPARE(rig.line->written(), QByteArray("\x12%\nG90\nN20 X2\n%\x14") + FrameProgram(second));
    }

    // A file that became shorter than the restart point is not sent at all:
    // no DC2, a message.
    void fileShorterThanRestartPoint()
    {
        Rig rig({file(QStringLiteral("short.nc"), "%\nN10 X1\n%\n")}, 500, RestartLead("G90\n", "\n"));
        rig.engine.press();
        QTRY_COMPARE(rig.failed.count(), 1);
        QVERIFY2(rig.failed.at(0).at(3).toString().contains(QStringLiteral("restart point")),
                 qPrintable(rig.failed.at(0).at(3).toString()));
        QTest::qWait(100);
        QCOMPARE(rig.line->written(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(RestartSendTest)
#include "tst_restart_send.moc"
