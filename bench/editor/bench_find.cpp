// Find and replace in the program editor on very large programs. Each figure
// stands beside a baseline measured in the same run, reading every line of the
// text once, and their ratio:
//   - find of a word that is only on the last lines (M30), from the top, in
//     any case and matching case;
//   - replace all of one address value (X12.5, on one line in 977) and of
//     an address on every line (F300);
// then the same through the editor window (the find dialog's buttons), with
// the longest time the window's event loop took to answer a 10 ms timer
// meanwhile (the search runs beside it; applying a replace all is on it),
// beside the longest gap with nothing running; and how long Cancel waits
// for a replace all stopped near its end.
//   bench_find [MEGABYTES ...]   (default 50 500)
#include "DripFeedProgram.h"
#include "EditorFind.h"
#include "NcTextEdit.h"
#include "ProcessMemory.h"
#include "UnitEditor.h"
#include "UnitFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double msSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

double timedMs(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return msSince(clock);
}

// Runs `start`, then the event loop until `busy` is false; returns the time
// and the longest gap between two ticks of a 10 ms timer.
std::pair<double, double> inTheWindow(const std::function<void()> &start, const std::function<bool()> &busy)
{
    QElapsedTimer clock, tick;
    double longest = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(tick));
        tick.restart();
    });
    clock.start();
    tick.start();
    timer.start();
    start();
    while (busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    longest = std::max(longest, msSince(tick));
    return {msSince(clock), longest};
}

void run(const QString &folder, int megabytes)
{
    const QString path = folder + QStringLiteral("/O9000.nc");
    const qint64 size = writeDripFeedProgram(path, megabytes);
    auto *editor = new TEditor(nullptr, nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->resize(900, 700);
    editor->setFileName(path);
    editor->show();
    NcTextEdit *text = editor->RichEdit1;
    while (text->document().lineCount() < 2)
        QApplication::processEvents();
    const EditorDocument &doc = text->document();
    const qsizetype lines = doc.lineCount();

    qsizetype characters = 0;
    const double baseline = timedMs([&] {
        for (qsizetype i = 0; i < lines; ++i)
            characters += doc.line(i).size();
    });
    std::printf("%4d MB program (%lld bytes, %lld lines):\n", megabytes, static_cast<long long>(size),
                static_cast<long long>(lines));
    std::printf("  baseline, every line read once: %.0f ms\n", baseline);
    const auto print = [baseline](const char *what, double ms, const QString &outcome) {
        std::printf("  %-44s %7.0f ms = %5.2f x baseline  (%s)\n", what, ms, ms / baseline, qPrintable(outcome));
    };

    using namespace EditorFind;
    const Search last(Options{QStringLiteral("M30"), false, true, false});
    FindResult found;
    double ms = timedMs([&] { found = find(doc, last, {}, Direction::Forward); });
    print("find M30 from the top", ms, QStringLiteral("line %1").arg(found.match.line + 1));
    const Search lastCase(Options{QStringLiteral("M30"), true, false, false});
    ms = timedMs([&] { found = find(doc, lastCase, {}, Direction::Forward); });
    print("find M30 from the top, match case", ms, QStringLiteral("line %1").arg(found.match.line + 1));
    const Search value(Options{QStringLiteral("X12.5"), false, true, false});
    ReplaceAllResult replaced;
    ms = timedMs([&] { replaced = replaceAll(doc, value, QStringLiteral("X12.6")); });
    print("replace all X12.5 by X12.6 (whole word)", ms, QStringLiteral("%1 replacements").arg(replaced.count));
    const long rssBefore = statusKb("VmRSS:");
    const Search feed(Options{QStringLiteral("F300"), false, false, false});
    ms = timedMs([&] { replaced = replaceAll(doc, feed, QStringLiteral("F250")); });
    print("replace all F300 by F250 (every line)", ms,
          QStringLiteral("%1 replacements, their lines %2 MB")
              .arg(replaced.count)
              .arg((statusKb("VmRSS:") - rssBefore) / 1024));
    replaced = {};

    // Through the window: the dialog's buttons, the search beside the event loop.
    TFind *dialog = editor->findChild<TFind *>();
    dialog->FWholeWord->setChecked(true);
    const auto busy = [dialog] { return dialog->isBusy(); };
    const auto window = [&](const char *what, const QString &find, const QString &with,
                            void (TFind::*click)()) {
        dialog->FindText->setText(find);
        dialog->ReplaceText->setText(with);
        const auto [ms, stall] = inTheWindow([&] { (dialog->*click)(); }, busy);
        std::printf("  window: %-36s %7.0f ms = %5.2f x baseline, longest stall %.0f ms  (%s)\n", what, ms,
                    ms / baseline, stall, qPrintable(dialog->message().isEmpty()
                                                         ? QStringLiteral("line %1").arg(text->caret().line + 1)
                                                         : dialog->message()));
    };
    // The machine is shared: the longest gap of the timer with nothing running, for comparison.
    QElapsedTimer idle;
    idle.start();
    const double quiet = inTheWindow([] {}, [&idle] { return idle.elapsed() < 2000; }).second;
    std::printf("  window: longest gap of the timer over 2 s with nothing running: %.0f ms\n", quiet);
    text->setCaret({});
    window("find M30 from the top", QStringLiteral("M30"), QString(), &TFind::FFindNextClick);
    window("replace all X12.5 by X12.6", QStringLiteral("X12.5"), QStringLiteral("X12.6"),
           &TFind::FReplaceAllClick);
    dialog->FWholeWord->setChecked(false);
    window("replace all F300 by F250", QStringLiteral("F300"), QStringLiteral("F250"), &TFind::FReplaceAllClick);
    const double undo = timedMs([editor] { editor->EUndo->trigger(); });
    // Cancelled near its end: how long the Cancel button waits for the worker.
    const size_t steps = text->history().doneCount();
    dialog->FReplaceAllClick();
    while (dialog->progress() < 900)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double cancel = timedMs([dialog] { dialog->cancelWork(); });
    std::printf("  window: replace all F300 cancelled at %.0f %%: the Cancel button took %.0f ms%s\n",
                dialog->progress() / 10.0, cancel, text->history().doneCount() != steps ? " (TEXT CHANGED)" : "");
    std::printf("  window: undo of that replace all: %.0f ms; peak memory %ld MB\n", undo,
                statusKb("VmHWM:") / 1024);
    std::fflush(stdout);
    delete editor;
    QFile::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<int> sizes = benchSizes(argc, argv);
    QTemporaryDir dir;
    for (int megabytes : sizes)
        run(dir.path(), megabytes);
    return 0;
}
