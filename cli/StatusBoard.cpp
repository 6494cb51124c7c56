/*
 * Turns live session state into the status page's answers. Each serve thread's StatusReporter
 * gathers its session's activity, log tail, program counts and recent sending rate into a
 * StatusLine on a timer, and copies it into its StatusBoard slot under the board's mutex. The
 * status server's thread reads copies of every slot through lines() and hands them to
 * StatusRespond. That function routes by path and method to the HTML page from the resources, a
 * JSON document (StatusJson), the text metrics (StatusMetrics) or a health reply. StatusState
 * ranks a line's conditions into one state word, which both the JSON and the metrics use.
 */
#include "StatusBoard.h"

#include "AdapterSettings.h"
#include "AutoModeJobs.h"
#include "AutoModeRequest.h"
#include "UnitComPortFunction.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

void StatusBoard::publish(int index, const StatusLine &line)
{
    std::lock_guard<std::mutex> lock(Mutex);
    // An index outside the board's slots is dropped without notice.
    if (index >= 0 && index < Lines.size()) Lines[index] = line;
}

QList<StatusLine> StatusBoard::lines() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    // Returns a copy taken under the lock, so a reader never sees a line that is only partly
    // published.
    return Lines;
}

// Runs on the session's thread. Name, port, type and flow are read from the setting once.
// charactersPerSecond keeps its default when the setting yields no serial parameters.
StatusReporter::StatusReporter(AutoModeSession *session, StatusBoard *board, int index,
                               const QStringList &setting, std::chrono::milliseconds interval)
    : Session(session), Board(board), Index(index)
{
    Line.name = setting.value(PortName);
    Line.port = setting.value(PortPort);
    Line.type = setting.value(PortType);
    Line.flow = setting.value(PortFlow);
    if (const std::optional<SerialParameters> p = ParametersFromPortSetting(setting))
        Line.charactersPerSecond = p->charactersPerSecond();
    // The log as loaded from its file: its last lines are shown from the start.
    Line.log = Session->logLines().mid(std::max<qsizetype>(0, Session->logLines().size() - LogLines));
    connect(Session, &AutoModeSession::logAdded, this, &StatusReporter::logged);
    connect(&Timer, &QTimer::timeout, this, &StatusReporter::publish);
    Timer.start(int(interval.count()));
    // Publishes at once rather than after the first interval, so the slot is filled before any
    // request reads it.
    publish();
}

void StatusReporter::logged(const QString &line)
{
    Line.log << line;
    while (Line.log.size() > LogLines)
        Line.log.removeFirst();
    // "SUCCESS 2026-12-17 08:02:21 Device[2] READ:path ...": a program served or refused.
    static const QRegularExpression program(
        QStringLiteral("^(SUCCESS|ERROR) \\S+ \\S+ Device(?:\\[\\d*\\])? (READ|SAVE):"));
    const QRegularExpressionMatch m = program.match(line);
    // The key joins the operation and the lowered result, as in "READ success" or "SAVE error";
    // StatusMetrics looks up these same four keys. "Device", "Device[]" and "Device[2]" all match.
    if (m.hasMatch()) ++Line.programs[m.captured(2) + QLatin1Char(' ') + m.captured(1).toLower()];
}

void StatusReporter::publish()
{
    // The activity is taken first because measure reads it from Line.
    Line.activity = Session->activity();
    measure();
    Line.peers.clear();
    // Only a wireless line lists peers: each of the eight device slots whose address is known.
    if (Session->isWireless())
        for (int i = 0; i < 8; ++i)
            if (Session->peerKnown(i))
                Line.peers << QStringLiteral("Device[%1] %2").arg(i).arg(Session->peerAddress(i));
    Line.published = QDateTime::currentDateTimeUtc();
    Board->publish(Index, Line);
}

void StatusReporter::measure()
{
    const AutoModeSession::Activity &a = Line.activity;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A new job, or no reply at all, starts a fresh set of samples, so a rate never mixes two
    // replies.
    if (!a.reply || a.job != SampledJob) Samples.clear();
    SampledJob = a.reply ? a.job : QString();
    Line.recentRate = 0;
    if (!a.reply) return;
    Samples.append({now, a.replyBytes});
    // Drops the oldest sample while the next one is still 5 s old or older, keeping at least two
    // samples. The remaining first sample is thus the newest one that is 5 s old or more.
    while (Samples.size() > 2 && Samples.at(1).at.msecsTo(now) >= 5000)
        Samples.removeFirst();
    const Sample &first = Samples.first();
    const qint64 ms = first.at.msecsTo(now);
    // A rate needs at least one second between samples and some progress. If the first sample held
    // 2000 bytes and 4000 ms later 6000 bytes are sent, the rate is 4000 × 1000 / 4000 = 1000
    // bytes/s.
    if (ms >= 1000 && a.replyBytes > first.bytes)
        Line.recentRate = (a.replyBytes - first.bytes) * 1000.0 / ms;
}

// The tests run in order, so a lost port outranks a hold and a hold outranks sending: a held reply
// reads "held" even though a reply is set.
QString StatusState(const StatusLine &line)
{
    const AutoModeSession::Activity &a = line.activity;
    if (!a.open) return QStringLiteral("lost");
    if (a.heldSince.isValid()) return QStringLiteral("held");
    if (a.reply) return QStringLiteral("sending");
    if (a.receivingMask) return QStringLiteral("receiving");
    return QStringLiteral("idle");
}

namespace {

QString deviceName(int code, bool wireless)
{
    const int index = DeviceIndex(code);
    // A line that is not wireless, or a code with no device index, gives plain "Device".
    return !wireless || index < 0 ? QStringLiteral("Device") : QStringLiteral("Device[%1]").arg(index);
}

QJsonValue isoTime(const QDateTime &t)
{
    // An invalid time becomes JSON null rather than an empty string.
    return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

// The program going out: its name, its machine, how far, how long yet.
QJsonValue programJson(const StatusLine &line, const QDateTime &now)
{
    const AutoModeSession::Activity &a = line.activity;
    // Null when no reply is going out.
    if (!a.reply) return QJsonValue();
    // Field 0 is taken as the kind, 1 as the machine mask text and 2 as the path. A SEND shows
    // just the file name; any other kind shows as "KIND reply (file)".
    const QStringList f = JobFields(a.job);
    const bool send = f.value(0) == QLatin1String("SEND");
    const QString path = f.value(2);
    QJsonObject p;
    p[QStringLiteral("kind")] = f.value(0);
    p[QStringLiteral("name")] =
        send ? QFileInfo(path).fileName()
             : QStringLiteral("%1 reply (%2)").arg(f.value(0), QFileInfo(path).fileName());
    p[QStringLiteral("path")] = path;
    p[QStringLiteral("machine")] =
        deviceName(PeerMaskFromText(f.value(1)).value_or(0), line.type == QLatin1String("Wireless"));
    p[QStringLiteral("bytes")] = double(a.replyBytes);
    p[QStringLiteral("size")] = a.replySize >= 0 ? QJsonValue(double(a.replySize)) : QJsonValue();
    QJsonValue percent, left;
    if (a.replySize > 0) {
        // Rounded down to a tenth of a percent and capped at 100 by the min: 1234 of 5000 bytes
        // gives floor(246.8) / 10 = 24.6.
        percent = std::floor(1000.0 * std::min(a.replyBytes, a.replySize) / a.replySize) / 10.0;
        // The pace of the last seconds (a machine that takes it slower than
        // the line's rate); while none is seen (held, just begun) the line's rate.
        const double rate = line.recentRate > 0 ? line.recentRate : line.charactersPerSecond;
        // Rounded up to whole seconds: 3766 bytes left at 960 bytes/s is 3.92, shown as 4. With no
        // known rate the field stays null.
        if (rate > 0) left = std::ceil(std::max<qint64>(0, a.replySize - a.replyBytes) / rate);
    }
    p[QStringLiteral("percent")] = percent;
    p[QStringLiteral("secondsLeft")] = left;
    p[QStringLiteral("since")] = isoTime(a.replySince);
    return p;
}

QJsonObject lineJson(const StatusLine &line, const QDateTime &now)
{
    const AutoModeSession::Activity &a = line.activity;
    const bool wireless = line.type == QLatin1String("Wireless");
    QJsonObject o;
    o[QStringLiteral("name")] = line.name;
    o[QStringLiteral("port")] = line.port;
    o[QStringLiteral("type")] = line.type;
    o[QStringLiteral("flow")] = line.flow;
    o[QStringLiteral("state")] = StatusState(line);
    o[QStringLiteral("heldSince")] = isoTime(a.heldSince);
    o[QStringLiteral("heldSeconds")] =
        a.heldSince.isValid() ? QJsonValue(double(a.heldSince.secsTo(now))) : QJsonValue();
    o[QStringLiteral("heldBy")] = a.heldSince.isValid() ? QJsonValue(a.heldBy) : QJsonValue();
    // The loss fields are null while the port is open.
    o[QStringLiteral("lostSince")] = a.open ? QJsonValue() : isoTime(a.lostSince);
    o[QStringLiteral("lostReason")] = a.open ? QJsonValue() : QJsonValue(a.lostReason);
    o[QStringLiteral("retrying")] = a.reconnecting;
    QJsonArray receiving;
    // Bit i of the mask names device i: a mask of 5 on a wireless line gives Device[0] and
    // Device[2].
    for (int i = 0; i < 8; ++i)
        if (a.receivingMask & (1 << i)) receiving.append(deviceName(1 << i, wireless));
    o[QStringLiteral("receiving")] = receiving;
    o[QStringLiteral("program")] = programJson(line, now);
    o[QStringLiteral("queue")] = a.queued;
    o[QStringLiteral("peers")] = QJsonArray::fromStringList(line.peers);
    o[QStringLiteral("log")] = QJsonArray::fromStringList(line.log);
    QJsonObject programs;
    for (auto it = line.programs.cbegin(); it != line.programs.cend(); ++it)
        programs[it.key()] = double(it.value());
    QJsonObject counters;
    counters[QStringLiteral("programs")] = programs;
    counters[QStringLiteral("bytesSent")] = double(a.bytesSent);
    counters[QStringLiteral("bytesReceived")] = double(a.bytesReceived);
    counters[QStringLiteral("holds")] = a.holds;
    counters[QStringLiteral("portLosses")] = a.portLosses;
    o[QStringLiteral("counters")] = counters;
    o[QStringLiteral("updated")] = isoTime(line.published);
    return o;
}

// A label value in the text exposition: backslash, double quote and line feed escaped.
QByteArray labelValue(const QString &value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The name, type and help of one metric family, written on its HELP and TYPE lines.
struct Metric
{
    const char *name;
    const char *type;
    const char *help;
};

} // namespace

QByteArray StatusJson(const QList<StatusLine> &lines, const QDateTime &startedAt, const QDateTime &now)
{
    QJsonObject root;
    root[QStringLiteral("time")] = isoTime(now);
    root[QStringLiteral("startedAt")] = isoTime(startedAt);
    QJsonArray array;
    for (const StatusLine &line : lines)
        array.append(lineJson(line, now));
    root[QStringLiteral("lines")] = array;
    // Compact output, with no indentation, for programs that poll it.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray StatusMetrics(const QList<StatusLine> &lines)
{
    QByteArray out;
    // Writes a family's HELP and TYPE lines once, then each line's samples, so every sample of a
    // metric stays together under its header. Each sample carries the setting's name as its line
    // label.
    auto family = [&](const Metric &m,
                      const std::function<void(const StatusLine &, const QByteArray &)> &each) {
        out += QByteArray("# HELP ") + m.name + ' ' + m.help + "\n# TYPE " + m.name + ' ' + m.type + '\n';
        for (const StatusLine &line : lines)
            each(line, "line=\"" + labelValue(line.name) + '"');
    };
    auto sample = [&](const char *name, const QByteArray &labels, double value) {
        // 17 significant digits keep byte counts exact up to 2^53. A bool value arrives as 1 or 0.
        out += QByteArray(name) + '{' + labels + "} " + QByteArray::number(value, 'g', 17) + '\n';
    };
    family({"corvel_line_up", "gauge", "1 while the line's port is open."},
           [&](const StatusLine &l, const QByteArray &label) {
               sample("corvel_line_up", label, l.activity.open);
           });
    family({"corvel_line_state", "gauge",
            "1 for the state the line is in (idle, receiving, sending, held, lost)."},
           [&](const StatusLine &l, const QByteArray &label) {
               const QString state = StatusState(l);
               // One sample per state, so exactly one of the five is 1 for each line.
               for (const char *s : {"idle", "receiving", "sending", "held", "lost"})
                   sample("corvel_line_state", label + ",state=\"" + s + '"', state == QLatin1String(s));
           });
    family({"corvel_bytes_total", "counter",
            "Bytes of programs sent to the machines, and bytes received from them."},
           [&](const StatusLine &l, const QByteArray &label) {
               sample("corvel_bytes_total", label + ",direction=\"sent\"", double(l.activity.bytesSent));
               sample("corvel_bytes_total", label + ",direction=\"received\"",
                      double(l.activity.bytesReceived));
           });
    family({"corvel_programs_total", "counter",
            "Programs asked for (READ) and handed in (SAVE), by result (success, error)."},
           [&](const StatusLine &l, const QByteArray &label) {
               for (const char *op : {"READ", "SAVE"})
                   for (const char *result : {"success", "error"})
                       sample("corvel_programs_total",
                              label + ",operation=\"" + op + "\",result=\"" + result + '"',
                              double(l.programs.value(
                                  QStringLiteral("%1 %2").arg(QLatin1String(op), QLatin1String(result)))));
           });
    family({"corvel_holds_total", "counter",
            "Replies the machine held (DC1 not given, DC3, CTS off) for 2 s or more."},
           [&](const StatusLine &l, const QByteArray &label) {
               sample("corvel_holds_total", label, l.activity.holds);
           });
    family({"corvel_held_seconds", "gauge",
            "How long the machine has held the reply going out; 0 when none is held."},
           [&](const StatusLine &l, const QByteArray &label) {
               const QDateTime &since = l.activity.heldSince;
               sample("corvel_held_seconds", label,
                      since.isValid() ? since.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0 : 0);
           });
    family({"corvel_port_losses_total", "counter", "Times the line's port was lost."},
           [&](const StatusLine &l, const QByteArray &label) {
               sample("corvel_port_losses_total", label, l.activity.portLosses);
           });
    family({"corvel_queue_jobs", "gauge", "Jobs waiting in the line's queue (replies and adapter commands)."},
           [&](const StatusLine &l, const QByteArray &label) {
               sample("corvel_queue_jobs", label, l.activity.queued);
           });
    return out;
}

namespace {

QByteArray pageText()
{
    QFile page(QStringLiteral(":/status/status.html"));
    // Served from the application's resources; if the page cannot be opened, the body is empty.
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

} // namespace

StatusReply StatusRespond(const QByteArray &method, const QString &path, const StatusBoard &board)
{
    StatusReply r;
    const bool known = path == QLatin1String("/") || path == QLatin1String("/index.html") ||
                       path == QLatin1String("/status.json") || path == QLatin1String("/metrics") ||
                       path == QLatin1String("/healthz");
    r.headers << qMakePair(QByteArray("Cache-Control"), QByteArray("no-store"))
              << qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff"));
    // The path is checked before the method, so an unknown path is answered with 404 whatever the
    // method.
    if (!known) {
        r.status = 404;
        r.contentType = "text/plain; charset=utf-8";
        r.body = "Not found. This server has /, /status.json, /metrics and /healthz.\n";
        return r;
    }
    if (method != "GET" && method != "HEAD") {
        r.status = 405;
        r.contentType = "text/plain; charset=utf-8";
        r.body = "This server is read-only: GET or HEAD only.\n";
        // A 405 reply names the methods that are accepted.
        r.headers << qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD"));
        return r;
    }
    if (path == QLatin1String("/healthz")) {
        r.contentType = "text/plain; charset=utf-8";
        r.body = "ok\n";
    } else if (path == QLatin1String("/metrics")) {
        r.contentType = "text/plain; version=0.0.4; charset=utf-8";
        r.body = StatusMetrics(board.lines());
    } else if (path == QLatin1String("/status.json")) {
        r.contentType = "application/json";
        r.body = StatusJson(board.lines(), board.startedAt(), QDateTime::currentDateTimeUtc());
    } else {
        r.contentType = "text/html; charset=utf-8";
        // Both "/" and "/index.html" end here.
        r.body = pageText();
        // The page loads nothing from elsewhere, and nothing may be put into it.
        r.headers << qMakePair(QByteArray("Content-Security-Policy"),
                               QByteArray("default-src 'none'; script-src 'unsafe-inline'; style-src "
                                          "'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
                                          "form-action 'none'; frame-ancestors 'none'"));
    }
    return r;
}
