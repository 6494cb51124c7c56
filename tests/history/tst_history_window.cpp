// The transfer history window over a real SQLite file: its filters, its pages,
// "Did the machine get this revision?", the CSV export, the word when the
// history is behind, the file list's popup that opens it, and its questions on
// a worker thread while the window answers.
#include "CorvelSession.h"
#include "FileTable.h"
#include "HistoryQuery.h"
#include "HistoryTestSupport.h"
#include "HistoryWindow.h"
#include "HistoryWriter.h"
#include "LibraryPane.h"
#include "Platform.h"
#include "ShippedLanguage.h"
#include "TransferHistory.h"
#include "UnitMain.h"
#include "UnitOption.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {
// Qt Test cases for the transfer history window, run against SQLite files inside a temporary
// folder that is made fresh for each test. Before every test, init writes two program files and
// stores six records through TransferHistory. The helpers open short-lived named connections to
// seed or multiply rows, and they read what the window's model has loaded. The window asks its
// questions on another thread, so each test waits with QTRY macros until the rows, labels or
// answer text settle before it compares them.
const QByteArray ProgramA = "%\nO1\nG0 X1\nM30\n%\n";

// Milliseconds since the epoch, in local time, at the given hour on a day counted from one fixed
// base date. r4 is at 7 and r5 is at 9 on the same day, so newest first puts r5 before r4.
qint64 dayAt(int day, int hour = 8)
{
    return QDateTime(QDate(2026, 3, 2).addDays(day), QTime(hour, 0)).toMSecsSinceEpoch();
}

// Every record ends 95 seconds after it starts and carries 1234 bytes. Only results other than
// Complete get a reason, and the hash stays empty unless one is given.
TransferRecord makeRecord(const QString &id, const QString &setting, const QString &path, TransferResult result,
                          qint64 startMs, const QString &sha = QString())
{
    TransferRecord r;
    r.id = id;
    r.startMs = startMs;
    r.endMs = startMs + 95000;
    r.workstation = QStringLiteral("DNC-1");
    r.place.portSetting = setting;
    r.place.port = QStringLiteral("/dev/ttyS0");
    r.path = path;
    r.bytes = 1234;
    r.sha256 = sha;
    r.result = result;
    if (result != TransferResult::Complete) r.reason = QStringLiteral("line lost");
    return r;
}

// The connection lives in an inner scope so that the QSqlDatabase copy and TransferHistory are
// gone before dropConnection removes the name. Once one store fails, `ok && ...` skips the stores
// after it.
bool storeAll(const QString &databasePath, const QList<TransferRecord> &records)
{
    const QString name = QStringLiteral("test-store-history");
    bool ok = true;
    {
        QSqlDatabase db = TransferHistory::sqlite(databasePath)(name);
        TransferHistory history(db);
        ok = history.prepare();
        for (const TransferRecord &r : records)
            ok = ok && history.store(r);
        db.close();
    }
    TransferHistory::dropConnection(name);
    return ok;
}

// `copies` more records like the stored record `id`, `perMs` to a start time.
bool copyRecord(const QString &databasePath, const QString &id, int copies, int perMs)
{
    const QString name = QStringLiteral("test-copy-history");
    bool ok = false;
    {
        QSqlDatabase db = TransferHistory::sqlite(databasePath)(name);
        ok = db.open();
        QSqlQuery q(db);
        // The recursion yields i = 1..copies. Each copy gets the id "<id>-<i>" and starts i /
        // perMs (integer division) earlier. With perMs 3, i = 1,2 share the original's
        // millisecond, i = 3..5 are 1 ms earlier, and so on. Bytes + i keeps the copies distinct.
        // The INSERT has no column list, so the SELECT must match the table's column order.
        q.prepare(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO TransferHistory SELECT RecordId || '-' || i, StartMs - (i / %2), "
                                 "EndMs, Workstation, PortSetting, Port, Peer, PeerAddress, Machine, Direction, "
                                 "FilePath, Program, Bytes + i, Sha256, Result, Reason, RestartBlock "
                                 "FROM TransferHistory, n WHERE RecordId = ?")
                      .arg(copies)
                      .arg(perMs));
        q.addBindValue(id);
        ok = ok && q.exec();
        db.close();
    }
    TransferHistory::dropConnection(name);
    return ok;
}

// Only rows the model has already fetched are read, not pages still waiting.
QStringList shownIds(const HistoryWindow &w)
{
    QStringList ids;
    for (int row = 0; row < w.model()->rowCount(); ++row)
        ids << w.record(row).id;
    return ids;
}

// Scrolls to the end: every page fetched.
bool fetchAll(HistoryWindow &w)
{
    // Each poll waits while a query runs, stops once nothing more can be fetched, and otherwise
    // asks for the next page. It gives false after 60 seconds.
    return QTest::qWaitFor(
        [&w] {
            if (w.query()->busy()) return false;
            if (!w.model()->canFetchMore({})) return true;
            w.model()->fetchMore({});
            return false;
        },
        60000);
}

// Looks a widget up by objectName. It yields null if none is found, and the tests dereference it
// without checking.
template <typename T> T *child(QWidget &w, const char *name)
{
    return w.findChild<T *>(QLatin1String(name));
}
} // namespace

// QTest runs init before and cleanup after each private slot, so every test sees the same six
// stored records.
class HistoryWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filtersShowExactlyThose_data();
    void filtersShowExactlyThose();
    void pagesComeAsTheOperatorScrolls();
    void revisionAnswers_data();
    void revisionAnswers();
    void exportWritesWhatTheFiltersShow();
    void windowAnswersWhileASlowQueryRuns();
    void behindIsToldUntilCaughtUp();
    void popupOpensTheWindowFiltered();
    void olderDatabaseIsReadUnchanged();
    void builtInTextsAreTheShippedOnes();

private:
    // Programs live in the temporary folder's "programs" subfolder. The database path is asked of
    // TransferHistory after the data folder override is set.
    QString path(const QString &name) const { return Dir->path() + QStringLiteral("/programs/") + name; }
    QString database() const { return TransferHistory::defaultDatabasePath(); }
    // Recreated by each init and dropped by cleanup, which removes the folder and the database in
    // it.
    std::unique_ptr<QTemporaryDir> Dir;
    QList<TransferRecord> Records;
};

void HistoryWindowTest::init()
{
    Dir = std::make_unique<QTemporaryDir>();
    // Pointed at the new folder before anything opens the default database.
    Platform::setDataFolderOverride(Dir->path());
    QVERIFY(QDir().mkpath(Dir->path() + QStringLiteral("/programs")));
    QFile a(path(QStringLiteral("A.nc")));
    QVERIFY(a.open(QIODevice::WriteOnly) && a.write(ProgramA) == ProgramA.size());
    a.close();
    QFile b(path(QStringLiteral("B.nc")));
    QVERIFY(b.open(QIODevice::WriteOnly) && b.write("%\nO2\nM30\n%\n") > 0);
    b.close();
    // Only the A.nc records carry a hash; B.nc records keep an empty one.
    const QString shaA = sha256Hex(ProgramA);
    // Newest first, these sort as r6, r5, r4, r3, r2, r1.
    Records = {makeRecord("r1", "VMC", path("A.nc"), TransferResult::Complete, dayAt(0), shaA),
               makeRecord("r2", "VMC", path("B.nc"), TransferResult::Failed, dayAt(1)),
               makeRecord("r3", "Lathe", path("A.nc"), TransferResult::Complete, dayAt(2), shaA),
               makeRecord("r4", "Mill", path("B.nc"), TransferResult::Complete, dayAt(3, 7)),
               makeRecord("r5", "VMC", path("B.nc"), TransferResult::Partial, dayAt(3, 9)),
               makeRecord("r6", "VMC", path("A.nc"), TransferResult::Cancelled, dayAt(5))};
    // The filter test expects this peer to make "Mill Device[2]" appear in the machine list.
    Records[3].place.peer = 2;
    Records[3].place.peerAddress = QStringLiteral("10.0.0.12");
    Records[4].direction = TransferDirection::Receive;
    // A formula-like reason. The export test checks that it is written with a leading apostrophe,
    // and the revision test checks that it is quoted in the answer.
    Records[5].reason = QStringLiteral("=HYPERLINK(\"x\")");
    QVERIFY(storeAll(database(), Records));
}

void HistoryWindowTest::cleanup()
{
    // Removes the temporary folder and every file written into it.
    Dir.reset();
}

void HistoryWindowTest::filtersShowExactlyThose_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("fromDay");  // -1: none
    QTest::addColumn<int>("untilDay"); // -1: none
    QTest::addColumn<QStringList>("ids");
    // "days, both ends included" keeps days 1 to 3: r2, r3, r4 and r5. "all together" narrows day
    // 0 to VMC, A.nc and complete, which leaves only r1. "PATH:" is expanded below into B.nc's
    // native full path.
    QTest::newRow("all, newest first") << "" << "" << "" << -1 << -1 << QStringList{"r6", "r5", "r4", "r3", "r2", "r1"};
    QTest::newRow("one machine") << "VMC" << "" << "" << -1 << -1 << QStringList{"r6", "r5", "r2", "r1"};
    QTest::newRow("a port setting with devices") << "Mill" << "" << "" << -1 << -1 << QStringList{"r4"};
    QTest::newRow("one device") << "Mill Device[2]" << "" << "" << -1 << -1 << QStringList{"r4"};
    QTest::newRow("a machine never seen") << "Grinder" << "" << "" << -1 << -1 << QStringList{};
    QTest::newRow("file name") << "" << "A.nc" << "" << -1 << -1 << QStringList{"r6", "r3", "r1"};
    QTest::newRow("whole path") << "" << "PATH:B.nc" << "" << -1 << -1 << QStringList{"r5", "r4", "r2"};
    QTest::newRow("result") << "" << "" << "failed" << -1 << -1 << QStringList{"r2"};
    QTest::newRow("days, both ends included") << "" << "" << "" << 1 << 3 << QStringList{"r5", "r4", "r3", "r2"};
    QTest::newRow("from a day on") << "" << "" << "" << 3 << -1 << QStringList{"r6", "r5", "r4"};
    QTest::newRow("all together") << "VMC" << "A.nc" << "complete" << 0 << 0 << QStringList{"r1"};
}

void HistoryWindowTest::filtersShowExactlyThose()
{
    QFETCH(QString, machine);
    QFETCH(QString, program);
    QFETCH(QString, result);
    QFETCH(int, fromDay);
    QFETCH(int, untilDay);
    QFETCH(QStringList, ids);
    HistoryWindow w;
    w.show();
    // The machines seen are offered.
    auto *machines = child<QComboBox>(w, "HistoryMachine");
    // The machine list fills only after the worker's first answer, so the test waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(machines->findText(QStringLiteral("Mill Device[2]")) >= 0, 30000);
    QVERIFY(machines->findText(QStringLiteral("VMC")) >= 0);
    // The unfiltered list has to be there before the filters change, so the final rows come from
    // the filtered query.
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(w), (QStringList{"r6", "r5", "r4", "r3", "r2", "r1"}), 30000);

    machines->setCurrentText(machine);
    if (program.startsWith(QLatin1String("PATH:"))) program = QDir::toNativeSeparators(path(program.mid(5)));
    child<QLineEdit>(w, "HistoryProgram")->setText(program);
    auto *results = child<QComboBox>(w, "HistoryResult");
    // An empty result picks index 0; otherwise the entry whose item data is the given word.
    results->setCurrentIndex(result.isEmpty() ? 0 : results->findData(result));
    if (fromDay >= 0) {
        child<QCheckBox>(w, "HistoryFromCheck")->setChecked(true);
        child<QDateEdit>(w, "HistoryFrom")->setDate(QDate(2026, 3, 2).addDays(fromDay));
    }
    if (untilDay >= 0) {
        child<QCheckBox>(w, "HistoryUntilCheck")->setChecked(true);
        child<QDateEdit>(w, "HistoryUntil")->setDate(QDate(2026, 3, 2).addDays(untilDay));
    }
    // The first wait sees the expected rows. The second waits for any later query to end, and the
    // repeat check shows that no late answer replaced the rows.
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(w), ids, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.query()->busy(), 30000);
    QCOMPARE(shownIds(w), ids);
    QCOMPARE(child<QLabel>(w, "HistoryCount")->text(), HistoryWindow::text({}, 29).arg(ids.size()));
}

void HistoryWindowTest::pagesComeAsTheOperatorScrolls()
{
    // 1,500 more records, three to a millisecond: pages end amid records of one start time.
    QVERIFY(copyRecord(database(), QStringLiteral("r3"), 1500, 3));
    // 1500 copies plus the six records from init.
    const int all = 1506;
    QThread *asked = nullptr;
    const HistoryConnector sqlite = TransferHistory::sqlite(database());
    // The connector records the thread it is called on. asked is declared before w, so it outlives
    // the window that writes it.
    HistoryWindow w([&asked, sqlite](const QString &name) {
        asked = QThread::currentThread();
        return sqlite(name);
    });
    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), HistoryQuery::PageSize, 30000);
    QVERIFY(asked && asked != QThread::currentThread());
    // The count is formatted by the locale, for example "1,506".
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "HistoryCount")->text(), HistoryWindow::text({}, 29).arg(QLocale().toString(all)), 30000);
    // Scrolled to the end, the view asks for the rest.
    auto *table = child<QTableView>(w, "HistoryTable");
    // Reaching the bottom makes the view ask the model for more rows.
    table->scrollToBottom();
    QTRY_VERIFY_WITH_TIMEOUT(w.model()->rowCount() > HistoryQuery::PageSize, 30000);
    QVERIFY(fetchAll(w));
    const QStringList ids = shownIds(w);
    QCOMPARE(ids.size(), all);
    // Equal counts of rows and distinct ids show no record is repeated or lost across page
    // boundaries.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), all);
    // Start times never increase down the list, even where a page ends among records that share a
    // start time.
    for (int row = 1; row < all; ++row)
        QVERIFY2(w.record(row - 1).startMs >= w.record(row).startMs, qPrintable(QString::number(row)));
}

void HistoryWindowTest::revisionAnswers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QByteArray>("changeTo"); // the file's new bytes (empty: as it is; "-": removed)
    QTest::addColumn<QString>("answer");      // the English answer begins so
    // A.nc: last sent complete to Lathe (r3), cancelled to VMC (r6).
    QTest::newRow("yes, any machine") << "A.nc" << "" << QByteArray() << "Yes. Lathe has this revision: A.nc was sent";
    QTest::newRow("yes, that machine") << "A.nc" << "Lathe" << QByteArray() << "Yes. Lathe has this revision";
    QTest::newRow("changed since") << "A.nc" << "Lathe" << QByteArray("%\nO1\nG0 X2\nM30\n%\n")
                                   << "No. The last send of A.nc to Lathe, on ";
    QTest::newRow("last send stopped") << "A.nc" << "VMC" << QByteArray()
                                       << "No. The last send of A.nc to VMC, on ";
    QTest::newRow("never to that machine") << "A.nc" << "Grinder" << QByteArray()
                                           << "No. A.nc has never been sent to Grinder.";
    // C.nc does not exist yet; writing changeTo creates it.
    QTest::newRow("never sent") << "C.nc" << "" << QByteArray("%\nO3\n%\n")
                                << "No. C.nc has never been sent to any machine.";
    // Removing A.nc leaves no bytes to compare with the hash.
    QTest::newRow("unreadable") << "A.nc" << "" << QByteArray("-") << "Cannot tell: ";
}

void HistoryWindowTest::revisionAnswers()
{
    QFETCH(QString, file);
    QFETCH(QString, machine);
    QFETCH(QByteArray, changeTo);
    QFETCH(QString, answer);
    // The last send to any machine is r6 (cancelled): "any machine" is asked of Lathe's send alone.
    if (machine.isEmpty() && file == QLatin1String("A.nc") && changeTo.isEmpty()) {
        QSqlDatabase db = TransferHistory::sqlite(database())(QStringLiteral("drop-r6"));
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM TransferHistory WHERE RecordId = 'r6'")));
        db.close();
        // The handle is released before dropConnection, because db is still in scope.
        db = QSqlDatabase();
        TransferHistory::dropConnection(QStringLiteral("drop-r6"));
    }
    if (changeTo == "-") {
        QVERIFY(QFile::remove(path(file)));
    } else if (!changeTo.isEmpty()) {
        // f closes at the end of this block, so the new bytes are on disk before the window reads
        // them.
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(changeTo);
    }
    HistoryWindow w;
    // English lines, so the answers can be matched against the English texts below.
    w.setLanguage(shippedLines(QStringLiteral("English.ini"), QStringLiteral("[Main]")));
    w.show();
    auto *button = child<QPushButton>(w, "HistoryRevision");
    // Enabled only once the program field holds a program.
    QVERIFY(!button->isEnabled()); // no one program yet
    child<QComboBox>(w, "HistoryMachine")->setCurrentText(machine);
    child<QLineEdit>(w, "HistoryProgram")->setText(path(file));
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.answerText().isEmpty(), 30000);
    QVERIFY2(w.answerText().startsWith(answer), qPrintable(w.answerText()));
    // Of the two "last send" rows, only the changed file should cite a change. The unchanged VMC
    // row should cite r6's cancellation and its reason.
    if (answer.startsWith(QLatin1String("No. The last send"))) {
        const bool changed = !changeTo.isEmpty();
        QCOMPARE(w.answerText().contains(QLatin1String("the file has changed since")), changed);
        QCOMPARE(w.answerText().contains(QLatin1String("did not go through whole (cancelled: =HYPERLINK")), !changed);
    }
}

void HistoryWindowTest::exportWritesWhatTheFiltersShow()
{
    HistoryWindow w;
    w.show();
    // All six records, unfiltered, before the machine filter is set.
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(w).size(), Records.size(), 30000);
    child<QComboBox>(w, "HistoryMachine")->setCurrentText(QStringLiteral("VMC"));
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(w), (QStringList{"r6", "r5", "r2", "r1"}), 30000);
    const QString csv = Dir->path() + QStringLiteral("/out/vmc.csv");
    QVERIFY(QDir().mkpath(Dir->path() + QStringLiteral("/out")));
    // The lambda gets the next modal widget and fills in the export dialog.
    onNextModal([csv](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("HistoryExportDialog"));
        // As typed: selectFile() would race the dialog's reading of the folder.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(csv);
        // Queued, so the dialog accepts from its own event loop after this handler returns.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    QTest::mouseClick(child<QPushButton>(w, "HistoryExport"), Qt::LeftButton);
    // The answer names the written file in native separators.
    QTRY_VERIFY2_WITH_TIMEOUT(w.answerText().contains(QDir::toNativeSeparators(csv)), qPrintable(w.answerText()),
                              30000);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<TransferRecord> shown;
    for (int row = 0; row < w.model()->rowCount(); ++row)
        shown << w.record(row);
    const QByteArray written = f.readAll();
    // The file's bytes equal HistoryCsv of exactly the four rows the VMC filter left.
    QCOMPARE(written, HistoryCsv(shown));
    QVERIFY(written.contains("'=HYPERLINK")); // a formula in a reason stays text

    // A folder that cannot be written: told, nothing claimed.
    w.exportCsv(Dir->path() + QStringLiteral("/missing/x.csv"));
    // Only the first ten characters are compared, so the empty second argument does not matter.
    QTRY_VERIFY_WITH_TIMEOUT(w.answerText().startsWith(HistoryWindow::text({}, 36).arg(
        QDir::toNativeSeparators(Dir->path() + QStringLiteral("/missing/x.csv")), QString()).left(10)), 30000);
    QVERIFY(!QFile::exists(Dir->path() + QStringLiteral("/missing/x.csv")));
}

void HistoryWindowTest::windowAnswersWhileASlowQueryRuns()
{
    // Each copy starts i ms before r1, so all of them sort below r3.
    QVERIFY(copyRecord(database(), QStringLiteral("r1"), 200000, 1));
    HistoryWindow w;
    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), HistoryQuery::PageSize, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.query()->busy(), 30000);
    w.query()->setDelayForTests(2000); // every question from now on takes two seconds more
    // This change starts a query that takes at least two extra seconds.
    child<QComboBox>(w, "HistoryResult")->setCurrentIndex(1);
    auto *busy = child<QProgressBar>(w, "HistoryBusy");
    QTRY_VERIFY_WITH_TIMEOUT(w.query()->busy(), 30000);
    QVERIFY(busy->isVisible());
    // The window's thread goes on: events are handled, typing is taken.
    int ticks = 0;
    // The ticks count only if the window's thread keeps handling events while the query runs.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 30000);
    // About 100 ms of ticks is well inside the two-second delay, so the query must still be busy.
    QVERIFY(w.query()->busy());
    QTest::keyClicks(child<QLineEdit>(w, "HistoryProgram"), QStringLiteral("A.nc"));
    QCOMPARE(child<QLineEdit>(w, "HistoryProgram")->text(), QStringLiteral("A.nc"));
    // The last search wins; the ones it replaced are dropped.
    QTRY_VERIFY_WITH_TIMEOUT(!w.query()->busy(), 60000);
    QVERIFY(!busy->isVisible());
    // Of the 200006 records, A.nc has r1, r3, r6 and the 200000 copies. The expected 200002 leaves
    // r6 out under the chosen result and program filters.
    QCOMPARE(child<QLabel>(w, "HistoryCount")->text(),
             HistoryWindow::text({}, 29).arg(QLocale().toString(200002)));
    // Only the first page is loaded until the view asks for more.
    QCOMPARE(w.model()->rowCount(), HistoryQuery::PageSize);
    QCOMPARE(w.record(0).id, QStringLiteral("r3"));
}

void HistoryWindowTest::behindIsToldUntilCaughtUp()
{
    // The writer's database is in a folder that is not there yet.
    const QString away = Dir->path() + QStringLiteral("/away/access.mdb");
    // The writer cannot store into a folder that does not exist, so it stays behind.
    HistoryWriter writer(away);
    // Retries every 100 ms, so the catch-up below is quick.
    writer.setRetryInterval(std::chrono::milliseconds(100));
    writer.start();
    writer.record(makeRecord("late", "VMC", path("A.nc"), TransferResult::Complete, dayAt(9)));
    QTRY_VERIFY_WITH_TIMEOUT(writer.isBehind(), 30000);
    // Given the writer, the window can tell how many transfers are still waiting.
    HistoryWindow w(TransferHistory::sqlite(away), &writer);
    w.setLanguage(shippedLines(QStringLiteral("English.ini"), QStringLiteral("[Main]")));
    w.show();
    auto *behind = child<QLabel>(w, "HistoryBehind");
    QTRY_VERIFY_WITH_TIMEOUT(behind->isVisible(), 30000);
    QVERIFY2(behind->text().contains(QLatin1String("1 transfers are waiting")), qPrintable(behind->text()));
    writer.record(makeRecord("later", "VMC", path("A.nc"), TransferResult::Complete, dayAt(10)));
    QTRY_VERIFY2_WITH_TIMEOUT(behind->text().contains(QLatin1String("2 transfers are waiting")), qPrintable(behind->text()), 30000);
    // Once the folder exists, a retry can store both records and the label hides.
    QVERIFY(QDir().mkpath(Dir->path() + QStringLiteral("/away")));
    QTRY_VERIFY_WITH_TIMEOUT(!behind->isVisible(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(w), (QStringList{"later", "late"}), 30000);
}

void HistoryWindowTest::popupOpensTheWindowFiltered()
{
    CorvelSession session;
    session.show();
    TF_Main *main = session.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    const QString folder = Dir->path() + QStringLiteral("/programs");
    // The A.nc row can be found only once the programs folder is listed.
    QVERIFY(main->selectFolder(folder));
    QTRY_COMPARE_WITH_TIMEOUT(main->listedFolder(), folder, 30000);
    const int row = main->fileTable()->findRow(QStringLiteral("A.nc"));
    QVERIFY(row >= 0);
    main->library()->fileList()->setCurrentIndex(main->fileTable()->index(row, 0));
    // The popup filters by this current file.
    QTRY_COMPARE_WITH_TIMEOUT(main->currentFilePath(), path("A.nc"), 30000);

    // The popup's history action opens a HistoryWindow as a child of the main window, prefilled
    // with the file's full path.
    main->findChild<QAction *>(QStringLiteral("SHistory"))->trigger();
    auto *w = main->findChild<HistoryWindow *>();
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 30000);
    QCOMPARE(child<QLineEdit>(*w, "HistoryProgram")->text(), path("A.nc"));
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(*w), (QStringList{"r6", "r3", "r1"}), 30000);

    // The revision from the popup: the same window, answered.
    main->findChild<QAction *>(QStringLiteral("SRevision"))->trigger();
    QCOMPARE(main->findChildren<HistoryWindow *>().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!w->answerText().isEmpty(), 30000);
    const QStringList lines = session.option()->getLanguageList(TOption::LangMain);
    // Only the first four characters of text 39, in the session's language, are compared.
    QVERIFY2(w->answerText().startsWith(HistoryWindow::text(lines, 39).left(4)), qPrintable(w->answerText()));
    QVERIFY(w->answerText().contains(QLatin1String("A.nc")));

    // The Transfer menu's item shows the same window.
    main->findChild<QAction *>(QStringLiteral("NHistory"))->trigger();
    QCOMPARE(main->findChildren<HistoryWindow *>().size(), 1);
    w->close();
    main->close();
}

void HistoryWindowTest::olderDatabaseIsReadUnchanged()
{
    // A notes database from before the history: its notes, no history table.
    const QString older = Dir->path() + QStringLiteral("/older.mdb");
    // Returns the file's table names. When it finds none (a new file), it creates only FileNote.
    // The first call makes the file, the second reads it, and the last one checks the window added
    // no table.
    auto tables = [older] {
        QStringList names;
        {
            QSqlDatabase db = TransferHistory::sqlite(older)(QStringLiteral("older"));
            if (db.open()) names = db.tables();
            if (names.isEmpty() && db.isOpen())
                QSqlQuery(db).exec(QStringLiteral("CREATE TABLE FileNote (FilePath TEXT, Note TEXT)"));
            db.close();
        }
        TransferHistory::dropConnection(QStringLiteral("older"));
        return names;
    };
    tables();
    QCOMPARE(tables(), QStringList{QStringLiteral("FileNote")});
    HistoryWindow w(TransferHistory::sqlite(older));
    w.show();
    // With no history table, the window still answers with a count of zero.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "HistoryCount")->text(), HistoryWindow::text({}, 29).arg(0), 30000);
    QCOMPARE(w.model()->rowCount(), 0);
    child<QLineEdit>(w, "HistoryProgram")->setText(path("A.nc"));
    w.checkRevision();
    // The revision answer is text 41 with the file name filled in.
    QTRY_COMPARE_WITH_TIMEOUT(w.answerText(), HistoryWindow::text({}, 41).arg(QStringLiteral("A.nc")), 30000);
    w.exportCsv(Dir->path() + QStringLiteral("/older.csv"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.query()->busy(), 30000);
    QFile csv(Dir->path() + QStringLiteral("/older.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The export writes exactly what HistoryCsv makes of an empty list.
    QCOMPARE(csv.readAll(), HistoryCsv({}));
    QCOMPARE(tables(), QStringList{QStringLiteral("FileNote")});
}

void HistoryWindowTest::builtInTextsAreTheShippedOnes()
{
    // The Traditional Chinese [Main] lines are what the built-in texts must equal.
    const QStringList shipped = shippedLines(QStringLiteral("繁體中文.ini"), QStringLiteral("[Main]"));
    for (const QString &file : {QStringLiteral("English.ini"), QStringLiteral("简体中文.ini")}) {
        const QStringList lines = shippedLines(file, QStringLiteral("[Main]"));
        // The other two files must hold at least as many lines as the built-in texts need.
        QVERIFY2(lines.size() >= HistoryWindow::HistoryWindowTextsBase + HistoryWindow::TextCount, qPrintable(file));
    }
    for (int i = 0; i < HistoryWindow::TextCount; ++i)
        QCOMPARE(HistoryWindow::text({}, i), shipped.value(HistoryWindow::HistoryWindowTextsBase + i));
}

// Builds the application object the widgets need and runs every private slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(HistoryWindowTest)
#include "tst_history_window.moc"
