/*
 * Shows the history writer's backlog, catch-up and losses in the main window's status bar and
 * keeps the last text shown.
 */
#include "HistoryStatus.h"

#include "HistoryWriter.h"
#include "LanguageText.h"

#include <QMainWindow>
#include <QStatusBar>

namespace {
const char16_t *const BuiltIn[] = {
    u"傳輸紀錄落後:%1 筆傳輸等待寫入",
    u"傳輸紀錄已趕上:所有傳輸都已寫入",
    u"傳輸紀錄已滿:%1 筆傳輸無法保留",
};
} // namespace

HistoryStatus::HistoryStatus(HistoryWriter &writer, QMainWindow *window, std::function<QStringList()> language,
                             QObject *parent)
    : QObject(parent), Window(window), Language(std::move(language))
{
    // Queued, so the status bar is touched on this object's thread; backlog and loss texts stay
    // until replaced, and the catch-up text clears after 15 seconds.
    connect(&writer, &HistoryWriter::behind, this,
            [this](int waiting) { show(text(Language(), 0, waiting), 0); }, Qt::QueuedConnection);
    connect(&writer, &HistoryWriter::caughtUp, this, [this] { show(text(Language(), 1), 15000); },
            Qt::QueuedConnection);
    connect(&writer, &HistoryWriter::lost, this, [this](qint64 total) { show(text(Language(), 2, total), 0); },
            Qt::QueuedConnection);
}

QString HistoryStatus::text(const QStringList &language, int which, qint64 number)
{
    QString line = LanguageText(language, HistoryTextsBase + which, QString::fromUtf16(BuiltIn[which]));
    // Only entry 1 has no number to fill in.
    return which == 1 ? line : line.arg(number);
}

void HistoryStatus::show(const QString &message, int timeout)
{
    Shown = message;
    if (Window) Window->statusBar()->showMessage(message, timeout);
}
