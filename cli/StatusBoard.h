#pragma once

#include "AutoModeSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <mutex>

// What corvel-cli serve's status page shows of one served line: published by
// the line's own thread a few times a second, read by the page's server.
struct StatusLine
{
    QString name; // the port setting
    QString port;
    QString type; // "None" or "Wireless"
    QString flow;
    double charactersPerSecond = 0; // at the line's rate
    double recentRate = 0;          // of the program going out, over the last seconds (0: none seen)
    AutoModeSession::Activity activity;
    QStringList peers;              // "Device[i] address" of the known peers (wireless)
    QStringList log;                // the last lines, oldest first
    QMap<QString, qint64> programs; // "READ success" -> count (operation, result)
    QDateTime published;
};

// The lines as last published. publish() and lines() hold a mutex for a copy
// of implicitly shared data only: a line's thread never waits on a client.
class StatusBoard
{
public:
    explicit StatusBoard(int lines) : Lines(lines) {}
    void publish(int index, const StatusLine &line);
    QList<StatusLine> lines() const;
    QDateTime startedAt() const { return Started; }

private:
    mutable std::mutex Mutex;
    QList<StatusLine> Lines;
    const QDateTime Started = QDateTime::currentDateTimeUtc();
};

// Lives on a line's thread beside its session: keeps the last log lines and
// the program counts, and publishes the line to the board every `interval`.
class StatusReporter : public QObject
{
public:
    static constexpr int LogLines = 12;
    StatusReporter(AutoModeSession *session, StatusBoard *board, int index, const QStringList &setting,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(250));
    void publish();

private:
    void logged(const QString &line);
    // The program's pace over the last few seconds, from what was published.
    void measure();
    AutoModeSession *Session;
    StatusBoard *Board;
    const int Index;
    StatusLine Line;
    QTimer Timer;
    struct Sample
    {
        QDateTime at;
        qint64 bytes;
    };
    QList<Sample> Samples; // of the program going out
    QString SampledJob;
};

// The line's state word: "lost", "held", "sending", "receiving" or "idle".
QString StatusState(const StatusLine &line);
// The page's data, as JSON (every text escaped by the JSON writer).
QByteArray StatusJson(const QList<StatusLine> &lines, const QDateTime &startedAt, const QDateTime &now);
// The Prometheus text exposition (version 0.0.4).
QByteArray StatusMetrics(const QList<StatusLine> &lines);

// One answer of the status server, whatever the HTTP library.
struct StatusReply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // beyond type and length
};
// The answer to a request: GET (and HEAD) of "/", "/status.json", "/metrics",
// "/healthz"; other methods on those 405, other paths 404.
StatusReply StatusRespond(const QByteArray &method, const QString &path, const StatusBoard &board);
