// "Restart at block…": the chooser (by N number, line and text; the one-click
// choices; a block not found; stopping and closing mid-plan; the second
// confirmation of a restart with warnings) and the send window that sends it
// over a fake port: the header as edited goes out exactly, behind DC2 and "%",
// followed by the program from the block and DC4, as corvel-cli sends it into a
// pseudo-terminal pair.

#include "CollectingRecorder.h"
#include "NcFraming.h"
#include "RestartChooser.h"
#include "RestartPlan.h"
#include "SerialLink.h"
#include "TransportThread.h"
#include "UnitTransport.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {
// A mill program of over a thousand lines: the tool change T13 at line 1,107,
// a safe point at 1,109, and N84210 (FINISH) at 1,110.
QByteArray millProgram()
{
    QByteArray p("%\nO1234(BRACKET)\nN10 G21 G17 G90 G94\nN20 G54\nN30 T12 M06\nN40 G43 H12\n"
                 "N50 S1200 M03\nN60 M08\nN70 G00 X0 Y0 Z5.\nN80 G01 Z-1. F300.\n");
    for (int i = 0; i < 1096; ++i)
        p += QStringLiteral("N%1 X%2 Y%3\n").arg(100 + i * 10).arg(i % 50).arg(i % 30).toLatin1();
    p += "N84190 T13 M06\nN84195 G43 H13 S1500 M03\nN84200 G00 Z25.\n"
         "N84210 G01 X10. Y10. F250. (FINISH)\nN84220 X20.\nM30\n%\n";
    return p;
}

// A drilling cycle left on before the block: a warning.
QByteArray cycleProgram()
{
    return "%\nO2000\nN10 G21 G90 G54\nN20 T3 M06\nN30 S900 M03\nN40 G00 X0 Y0 Z5.\n"
           "N50 G81 X10. Y10. Z-5. R2. F100.\nN60 X20.\nN70 X30.\nN80 G80\nM30\n%\n";
}

constexpr qint64 FinishLine = 1110;

} // namespace

class RestartWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    std::unique_ptr<FakePortScope> Scope;
    std::unique_ptr<CollectingRecorder> Records;

    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }
    template <typename T> static T *child(QObject *w, const char *name)
    {
        T *c = w->findChild<T *>(QLatin1String(name));
        if (!c) qWarning() << "no" << name;
        return c;
    }
    static QString where(QWidget *chooser) { return child<QLabel>(chooser, "WhereLabel")->text(); }
    static QStringList headerColumn(QWidget *chooser, int column)
    {
        QStringList lines;
        auto *table = child<QTableWidget>(chooser, "HeaderTable");
        for (int row = 0; row < table->rowCount(); ++row)
            lines << table->item(row, column)->text();
        return lines;
    }
    // The chooser finds `typed` and shows it.
    static bool found(TRestartChooser *chooser, const QString &typed)
    {
        chooser->find(typed);
        return QTest::qWaitFor([&] { return !chooser->planning(); }, 20000);
    }
    static QMessageBox *box(const char *name)
    {
        QMessageBox *b = visibleMessageBox();
        return b && b->objectName() == QLatin1String(name) ? b : nullptr;
    }

    // A send window over the fake port for `path`, no handshake, started by
    // the Start button; the chooser open from its button.
    QPointer<TTransport> sendWindow(const QString &path, bool restartFirst = false)
    {
        auto *w = new TTransport;
        Scope->attach(w);
        w->setLanguage({});
        w->setPortSetting(portSetting(QStringLiteral("fake"), FlowTexts().at(0)));
        w->setFile(path);
        w->setRestartFirst(restartFirst);
        w->show();
        return w;
    }
    // A send window for `path` with its port open, and its chooser (from the
    // window's button) showing `typed`.
    QPointer<TRestartChooser> chooserOfSendWindow(const QString &path, const QString &typed,
                                                  QPointer<TTransport> *window)
    {
        QPointer<TTransport> w = sendWindow(path);
        *window = w;
        if (!QTest::qWaitFor([&] { return w->isPortOpen(); }, 20000)) return nullptr;
        child<QToolButton>(w, "RestartButton")->click();
        QPointer<TRestartChooser> chooser = w->restartChooser();
        if (!chooser || w->isPortOpen() || !found(chooser, typed)) return nullptr;
        return chooser;
    }
    // As the file list's popup opens it: the chooser first.
    TTransport *restartFirstWindow(const QString &path) { return sendWindow(path, true); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli")))); }

    void init()
    {
        Scope = std::make_unique<FakePortScope>();
        Records.reset(); // (it leaves the program without a recorder when it goes)
        Records = std::make_unique<CollectingRecorder>();
    }
    void cleanup()
    {
        Scope.reset();
        Records.reset();
    }

    void chooseBy_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("where");
        QTest::newRow("N number") << "n84210" << QStringLiteral("從 N84210(第 1,110 行) 重新開始");
        QTest::newRow("line number") << "1110" << QStringLiteral("從 N84210(第 1,110 行) 重新開始");
        QTest::newRow("text") << "(finish)" << QStringLiteral("從 N84210(第 1,110 行) 重新開始");
        QTest::newRow("line without N") << "1112" << QStringLiteral("從 第 1,112 行 重新開始");
    }
    // The block found, the lines around it with it marked, the header with
    // where each line came from; a block not found changes nothing but the message.
    void chooseBy()
    {
        QFETCH(QString, typed);
        QFETCH(QString, where);
        auto *chooser = new TRestartChooser(file(QStringLiteral("p.nc"), millProgram()), {});
        chooser->show();
        QVERIFY(found(chooser, typed));
        QCOMPARE(RestartWindowTest::where(chooser), where);
        auto *context = child<QListWidget>(chooser, "ContextList");
        QStringList marked;
        for (int i = 0; i < context->count(); ++i)
            if (context->item(i)->text().startsWith(QLatin1Char('>'))) marked << context->item(i)->text();
        QCOMPARE(marked.size(), 1);
        QVERIFY2(marked.first().contains(QStringLiteral("1,") + where.section(QLatin1Char(','), 1).left(3)),
                 qPrintable(marked.first()));
        const QStringList from = headerColumn(chooser, 1);
        QVERIFY(headerColumn(chooser, 0).contains(QStringLiteral("G54")));
        QVERIFY2(from.contains(QStringLiteral("第 4 行 — 工件座標")), qPrintable(from.join(QLatin1Char('|'))));

        QVERIFY(found(chooser, QStringLiteral("N99999")));
        QCOMPARE(child<QLabel>(chooser, "PlanMessage")->text(), QStringLiteral("程式中沒有程式段 N99999。"));
        QCOMPARE(RestartWindowTest::where(chooser), where);
        QCOMPARE(headerColumn(chooser, 1), from);
        QVERIFY(child<QPushButton>(chooser, "SendButton")->isEnabled());
        delete chooser;
    }

    // A title line above the program's opening "%" is refused with where the
    // "%" is: nothing to send from it.
    void aboveTheOpeningPercent()
    {
        auto *chooser = new TRestartChooser(file(QStringLiteral("t.nc"), "(BRACKET REV C)\n" + millProgram()), {});
        chooser->show();
        QVERIFY(found(chooser, QStringLiteral("1")));
        QCOMPARE(child<QLabel>(chooser, "PlanMessage")->text(),
                 QStringLiteral("第 1 行在程式開頭的「%」(第 2 行)之前:從這裡傳送,機器收到「%」就結束程式。請選擇程式中的一個程式段。"));
        QVERIFY(!child<QPushButton>(chooser, "SendButton")->isEnabled());
        if (const QString keep = qEnvironmentVariable("CORVEL_RESTART_SCREENSHOT"); !keep.isEmpty())
            chooser->grab().save(keep);
        delete chooser;
    }

    // The previous tool change and safe point re-plan at their line.
    void oneClickChoices()
    {
        auto *chooser = new TRestartChooser(file(QStringLiteral("p.nc"), millProgram()), {});
        chooser->show();
        QVERIFY(found(chooser, QStringLiteral("N84210")));
        auto *tool = child<QPushButton>(chooser, "ToolChangeButton");
        auto *safe = child<QPushButton>(chooser, "SafePointButton");
        QCOMPARE(tool->text(), QStringLiteral("上一次換刀(第 1,107 行)"));
        QCOMPARE(safe->text(), QStringLiteral("上一個安全點(第 1,109 行)"));
        safe->click();
        QVERIFY(QTest::qWaitFor([&] { return !chooser->planning(); }, 20000));
        QCOMPARE(where(chooser), QStringLiteral("從 N84200(第 1,109 行) 重新開始"));
        tool->click();
        QVERIFY(QTest::qWaitFor([&] { return !chooser->planning(); }, 20000));
        QCOMPARE(where(chooser), QStringLiteral("從 N84190(第 1,107 行) 重新開始"));
        QCOMPARE(child<QLineEdit>(chooser, "TargetEdit")->text(), QStringLiteral("1107"));
        delete chooser;
    }

    void editedHeaderGoesOutExactly_data()
    {
        QTest::addColumn<bool>("none");
        QTest::newRow("edited header") << false;
        QTest::newRow("no header") << true;
    }
    // The header as the operator left it (a line edited, one deleted, one
    // added; a line with "%" refused) goes out exactly: DC2, "%", the header,
    // the program from the block to its "%", DC4; the window says where it restarts.
    void editedHeaderGoesOutExactly()
    {
        QFETCH(bool, none);
        const QByteArray program = millProgram();
        const QString path = file(QStringLiteral("p.nc"), program);
        QPointer<TTransport> w;
        // The port is closed while the chooser is open: a machine that asks meanwhile gets nothing.
        QPointer<TRestartChooser> chooser = chooserOfSendWindow(path, QStringLiteral("N84210"), &w);
        QVERIFY(chooser);

        auto *table = child<QTableWidget>(chooser, "HeaderTable");
        QStringList expected = headerColumn(chooser, 0);
        QCOMPARE(expected.first(), QStringLiteral("O1234(BRACKET)"));
        table->item(1, 0)->setText(QStringLiteral("G20"));
        expected[1] = QStringLiteral("G20");
        QVERIFY(headerColumn(chooser, 1).at(1).endsWith(QStringLiteral("(已修改)")));
        table->item(2, 0)->setText(QStringLiteral("G17 %"));
        QTRY_VERIFY(box("HeaderLineRefused"));
        QVERIFY(box("HeaderLineRefused")->text().contains(QStringLiteral("「%」")));
        box("HeaderLineRefused")->accept();
        QCOMPARE(headerColumn(chooser, 0).at(2), expected.at(2));
        table->setCurrentCell(3, 0);
        child<QPushButton>(chooser, "DeleteLineButton")->click();
        expected.removeAt(3);
        table->setCurrentCell(0, 0);
        child<QPushButton>(chooser, "AddLineButton")->click();
        table->item(1, 0)->setText(QStringLiteral("G40 G49 G80"));
        expected.insert(1, QStringLiteral("G40 G49 G80"));
        QCOMPARE(headerColumn(chooser, 1).at(1), QStringLiteral("自行加入"));
        if (none) {
            child<QCheckBox>(chooser, "NoHeaderBox")->setChecked(true);
            expected.clear();
        }
        QCOMPARE(chooser->headerLines(), expected);
        child<QPushButton>(chooser, "SendButton")->click();
        QTRY_VERIFY(!chooser);

        QCOMPARE(child<QLabel>(w, "RestartText")->text().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("從 N84210(第 1,110 行) 重新開始"));
        QVERIFY(w->restartLog().join(QLatin1Char('\n')).contains(QStringLiteral("程式段:N84210 G01")));
        QTRY_VERIFY(w->isPortOpen());
        QPointer<QToolButton> restartButton = child<QToolButton>(w, "RestartButton");
        QVERIFY(restartButton->isEnabled()); // another block may be chosen until the file begins
        bool disabledOnStart = false;
        connect(w->engine(), &TransportThread::fileStarted, w,
                [&] { disabledOnStart = !restartButton->isEnabled(); });
        child<QToolButton>(w, "ToolButton1")->click();
        const QByteArray header = expected.isEmpty() ? QByteArray() : expected.join(QLatin1Char('\n')).toLatin1() + "\n";
        const QByteArray sent =
            FrameProgram(RestartLead(header, "\n") + program.mid(program.indexOf("N84210")));
        QVERIFY(Scope->line->waitForWritten(sent.size(), 20000));
        QCOMPARE(Scope->line->written(), sent);
        QTRY_VERIFY(disabledOnStart);
        QVERIFY(sent.startsWith(QByteArray(1, Nc::DC2) + "%\n" + (none ? "N84210" : ":1234(BRACKET)\nG40")));
        // The history has the machine and the block it started from.
        QTRY_COMPARE(Records->records().size(), 1);
        const TransferRecord r = Records->records().first();
        QCOMPARE(r.restartBlock, QStringLiteral("N84210 (line 1,110)"));
        QCOMPARE(r.place.port, QStringLiteral("fake"));
        QVERIFY(!r.place.portSetting.isEmpty());
        QCOMPARE(r.bytes, qint64(sent.size() - 2)); // between DC2 and DC4
    }

    void sameBytesAsCli_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("planned header") << false;
        QTest::newRow("edited header") << true;
    }
    // The window sends what corvel-cli send --restart-at sends for the same
    // choices: the planned header, or the edited one given as a header file.
    void sameBytesAsCli()
    {
        QFETCH(bool, edited);
        const QByteArray program = millProgram();
        const QString path = file(QStringLiteral("p.nc"), program);
        QPointer<TTransport> w;
        QPointer<TRestartChooser> chooser = chooserOfSendWindow(path, QStringLiteral("N84210"), &w);
        QVERIFY(chooser);
        QString headerArg = QStringLiteral("auto");
        if (edited) {
            auto *table = child<QTableWidget>(chooser, "HeaderTable");
            table->item(1, 0)->setText(QStringLiteral("G20 (INCH)"));
            table->setCurrentCell(2, 0);
            child<QPushButton>(chooser, "DeleteLineButton")->click();
            headerArg = file(QStringLiteral("header.nc"), chooser->headerLines().join(QLatin1Char('\n')).toLatin1());
        }
        child<QPushButton>(chooser, "SendButton")->click();
        QTRY_VERIFY(w->isPortOpen());
        child<QToolButton>(w, "ToolButton1")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Scope->line->written().endsWith(Nc::DC4), 20000);

        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        const ProgramRun cli = runProgram(
            QStringLiteral("corvel-cli"),
            QStringList{QStringLiteral("send"), QStringLiteral("--port"), pair.pc()} +
                words("--baud 115200 --flow None --timeout 40 --restart-at N84210 --yes --restart-header") +
                QStringList{headerArg, path});
        QVERIFY2(cli.exitCode == 0, cli.err.constData());
        QByteArray onLine;
        QTRY_VERIFY_WITH_TIMEOUT((onLine += pendingBytes(pair.machine())).endsWith(Nc::DC4), 20000);
        QCOMPARE(Scope->line->written(), onLine);
    }

    // With warnings, Send asks again; No keeps the chooser, Yes sends.
    void warningsNeedSecondConfirmation()
    {
        QPointer<TTransport> w;
        QPointer<TRestartChooser> chooser =
            chooserOfSendWindow(file(QStringLiteral("c.nc"), cycleProgram()), QStringLiteral("N70"), &w);
        QVERIFY(chooser);
        // The cycle, and a block that moves by the cycle's motion alone.
        auto *warnings = child<QListWidget>(chooser, "WarningList");
        QCOMPARE(warnings->count(), 2);
        QVERIFY2(warnings->item(0)->text().startsWith(QStringLiteral("自第 7 行起固定循環")),
                 qPrintable(warnings->item(0)->text()));
        child<QPushButton>(chooser, "SendButton")->click();
        QTRY_VERIFY(box("RestartWarningQuestion"));
        QCOMPARE(box("RestartWarningQuestion")->defaultButton(), box("RestartWarningQuestion")->button(QMessageBox::No));
        box("RestartWarningQuestion")->button(QMessageBox::No)->click();
        QTest::qWait(50);
        QVERIFY(chooser && chooser->isVisible());
        QVERIFY(w->restartLog().isEmpty());
        child<QPushButton>(chooser, "SendButton")->click();
        QTRY_VERIFY(box("RestartWarningQuestion"));
        box("RestartWarningQuestion")->button(QMessageBox::Yes)->click();
        QTRY_VERIFY(!chooser);
        QVERIFY(w->restartLog().join(QLatin1Char('\n')).contains(QStringLiteral("自第 7 行起固定循環")));
        QTRY_VERIFY(w->isPortOpen());
    }

    // Stop mid-plan leaves the chooser as it was; closing the chooser or the
    // send window mid-plan ends cleanly, and nothing is sent.
    void stopAndCloseMidPlan()
    {
        QByteArray big = millProgram();
        big.insert(big.indexOf("N84190"), QByteArray(3 * 1024 * 1024, '\n'));
        const QString path = file(QStringLiteral("big.nc"), big);
        QPointer<TRestartChooser> chooser = new TRestartChooser(path, {});
        chooser->setPlanPause(std::chrono::seconds(30));
        chooser->show();
        chooser->find(QStringLiteral("N84210"));
        QVERIFY(chooser->planning());
        QTRY_VERIFY(child<QProgressBar>(chooser, "PlanProgress")->isVisible());
        QVERIFY(!child<QPushButton>(chooser, "SendButton")->isEnabled());
        child<QPushButton>(chooser, "StopButton")->click();
        QVERIFY(!chooser->planning());
        QVERIFY(!child<QProgressBar>(chooser, "PlanProgress")->isVisible());
        QVERIFY(where(chooser).isEmpty());
        QVERIFY(!child<QPushButton>(chooser, "SendButton")->isEnabled());
        chooser->find(QStringLiteral("N84210"));
        chooser->reject(); // the close box, mid-plan
        QVERIFY(!chooser->planning());
        QTRY_VERIFY(!chooser); // gone, the plan left to end alone

        // The send window that opens with the chooser: no port until chosen.
        TTransport *w = restartFirstWindow(path);
        QPointer<TTransport> window = w;
        QTRY_VERIFY(w->restartChooser());
        w->restartChooser()->setPlanPause(std::chrono::seconds(30));
        w->restartChooser()->find(QStringLiteral("N84210"));
        QTest::qWait(100);
        QVERIFY(!w->isPortOpen());
        QCOMPARE(Scope->line->openCount(), 0);
        w->close(); // mid-plan
        QTRY_VERIFY(!window);
        QCOMPARE(Scope->line->written(), QByteArray());

        // Cancelled, it closes the window.
        TTransport *w2 = restartFirstWindow(path);
        QPointer<TTransport> window2 = w2;
        QTRY_VERIFY(w2->restartChooser());
        child<QPushButton>(w2->restartChooser(), "CancelButton")->click();
        QTRY_VERIFY(!window2);
        QCOMPARE(Scope->line->openCount(), 0);
    }

    // A file changed after the restart was planned is not sent.
    void changedSincePlannedIsRefused()
    {
        const QString path = file(QStringLiteral("p.nc"), millProgram());
        QPointer<TTransport> w;
        QPointer<TRestartChooser> chooser = chooserOfSendWindow(path, QStringLiteral("N84210"), &w);
        QVERIFY(chooser);
        child<QPushButton>(chooser, "SendButton")->click();
        QTRY_VERIFY(w->isPortOpen());
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("(CHANGED)\n");
        f.close();
        child<QToolButton>(w, "ToolButton1")->click();
        QTRY_VERIFY(visibleMessageBox());
        QVERIFY2(visibleMessageBox()->text().contains(QStringLiteral("在選擇重新開始的程式段之後已被修改")),
                 qPrintable(visibleMessageBox()->text()));
        QCOMPARE(Scope->line->written(), QByteArray());
    }
};

QTEST_MAIN(RestartWindowTest)
#include "tst_restart_window.moc"
