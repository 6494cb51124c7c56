#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class HistoryWriter;
class QMainWindow;

// The main window's word on the transfer history, in its status bar: while
// transfers wait to be stored (the database is away) "history is behind: N
// transfers waiting", once they are all stored that it has caught up, and
// when the journal is full how many could not be kept.
class HistoryStatus : public QObject
{
    Q_OBJECT
public:
    // [Main] lines: base + 0 behind (%1 transfers), + 1 caught up, + 2 not kept (%1 transfers).
    static constexpr int HistoryTextsBase = 97;

    HistoryStatus(HistoryWriter &writer, QMainWindow *window, std::function<QStringList()> language,
                  QObject *parent = nullptr);
    // The text of line `HistoryTextsBase + which` with its number.
    static QString text(const QStringList &language, int which, qint64 number = 0);
    // What the status bar says now (empty: nothing).
    QString shown() const { return Shown; }

private:
    void show(const QString &message, int timeout);
    QMainWindow *Window;
    std::function<QStringList()> Language;
    QString Shown;
};
