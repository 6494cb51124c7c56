/*
 * Parses the --status address and runs the status page's HTTP server on a thread of its own. run()
 * builds a QHttpServer whose fallback handler answers every request through StatusRespond from the
 * shared board, and binds it to a GuardedServer that turns away connections past MaxConnections.
 * Each accepted connection is a GuardedSocket: it refuses a request past RequestLimit with a raw
 * 413, aborts once unread answers pass UnreadLimit, and aborts after IdleMs without traffic.
 * listen() blocks on the promise that run() fulfils once listening succeeds or fails, finish()
 * quits the thread's loop, and the destructor quits and then joins.
 */
#include "StatusServer.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

bool ParseStatusAddress(const QString &text, QHostAddress *address, quint16 *port, QString *error)
{
    // With no colon at all, `number` stays the whole text and `host` stays empty, so "9000"
    // listens on loopback port 9000. A leading colon does the same: ":9000" leaves an empty host.
    QString host, number = text;
    if (text.startsWith(QLatin1Char('['))) {
        // Example "[::1]:8080": "]:" is found at index 4, so the host is text.mid(1, 3) = "::1"
        // and the port text is "8080". "[::1]" with no port fails here.
        const qsizetype close = text.indexOf(QLatin1String("]:"));
        if (close < 0) {
            *error = QStringLiteral("an IPv6 address is written [ADDRESS]:PORT");
            return false;
        }
        host = text.mid(1, close - 1);
        number = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        number = text.mid(colon + 1);
    }
    bool ok = false;
    const uint value = number.toUInt(&ok);
    // toUInt fails on empty or non-digit text. 0 passes and asks for a free port, whose number
    // run() reads back through serverPort().
    if (!ok || value > 65535) {
        *error = QStringLiteral("\"%1\" names no port (1 to 65535; 0: a free one, printed)").arg(number);
        return false;
    }
    *port = quint16(value);
    if (host.isEmpty()) {
        *address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    if (host == QLatin1String("localhost")) {
        *address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    // setAddress takes only numeric IPv4 or IPv6 text. Every host name other than "localhost" ends
    // up here and is refused.
    if (!address->setAddress(host)) {
        *error = QStringLiteral("\"%1\" is not an address of this computer (give its number, such as "
                                "0.0.0.0 for every one, or 192.168.1.5)")
                     .arg(host);
        return false;
    }
    return true;
}

namespace {

// A connection with limits: it counts what the client sent since the last
// answer, and what the client leaves unread. Its own readyRead handler is
// connected first, so it sees each arrival before the HTTP library reads it.
class GuardedSocket : public QTcpSocket
{
public:
    // The Idle timer starts here and restarts on each arrival and each write. A client that
    // connects and never sends is therefore aborted after IdleMs.
    explicit GuardedSocket(QObject *parent) : QTcpSocket(parent)
    {
        Idle.setSingleShot(true);
        Idle.setInterval(StatusServer::IdleMs);
        connect(&Idle, &QTimer::timeout, this, [this] { abort(); });
        connect(this, &QTcpSocket::readyRead, this, [this] {
            Idle.start();
            if (Refused) {
                // After a refusal, arrivals are drained so the HTTP library never parses them.
                // They only keep the idle timer alive until the 5 s abort.
                readAll(); // nothing more is read into a request
                return;
            }
            // Counts bytes since the last answer, and writeData resets the count. Example: a
            // client that sends 70,000 bytes of headers without getting an answer passes 65,536
            // and is refused.
            Unanswered += bytesAvailable();
            if (Unanswered > StatusServer::RequestLimit) refuse();
        });
        connect(this, &QTcpSocket::bytesWritten, this, [this] { Idle.start(); });
        Idle.start();
    }

protected:
    // Every write from the HTTP library counts as an answer. Once refused, a write reports the
    // full size as written so the library sees no error, but nothing reaches the client.
    qint64 writeData(const char *data, qint64 size) override
    {
        if (Refused) return size; // dropped: the connection is closing
        Unanswered = 0;           // a request was answered
        const qint64 n = QTcpSocket::writeData(data, size);
        // An answer left unread past UnreadLimit marks the connection refused. The abort is queued
        // so that this write call returns to the library before the socket goes away.
        if (bytesToWrite() > StatusServer::UnreadLimit) {
            Refused = true;
            QMetaObject::invokeMethod(
                this, [this] { abort(); }, Qt::QueuedConnection);
        }
        return n;
    }

private:
    // Too large a request: what came of it is dropped unread, the client is
    // told, and the connection closed.
    void refuse()
    {
        // The request's bytes are drained first, so the library does not go on to answer it. The
        // 413 is then written through the base writeData, which bypasses this class's override.
        readAll();
        // Content-Length 23 is the byte count of the body text, its closing newline included.
        static const QByteArray answer = "HTTP/1.1 413 Content Too Large\r\nConnection: close\r\n"
                                         "Content-Type: text/plain\r\nContent-Length: 23\r\n\r\n"
                                         "The request is too big\n";
        QTcpSocket::writeData(answer.constData(), answer.size());
        Refused = true;
        // disconnectFromHost closes only after the buffered 413 is written. The 5 s abort covers a
        // client that never reads it.
        disconnectFromHost();
        // A client that neither reads nor stops sending is cut off.
        QTimer::singleShot(5000, this, [this] { abort(); });
    }
    qint64 Unanswered = 0;
    bool Refused = false;
    QTimer Idle;
};

class GuardedServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket takes the descriptor even when the limit is reached, so the over-limit
        // connection is closed by abort() instead of being left open.
        auto *socket = new GuardedSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Open counts sockets from acceptance until their destruction. A turned-away socket never
        // joins that count and never gets the destroyed hook that would lower it.
        if (Open >= StatusServer::MaxConnections) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++Open;
        // The count falls on destruction, not on disconnect. A socket therefore counts against
        // MaxConnections until its deleteLater has run.
        connect(socket, &QObject::destroyed, this, [this] { --Open; });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is queued for the QHttpServer that is bound to this server in run().
        addPendingConnection(socket);
    }

private:
    int Open = 0;
};

QHttpServerResponder::StatusCode statusCode(int status)
{
    // The number from StatusRespond (such as 200, 404 or 405) is passed through unchanged as Qt's
    // status code.
    return QHttpServerResponder::StatusCode(status);
}

QByteArray methodText(QHttpServerRequest::Method method)
{
    // Turns Qt's method enum into the text that StatusRespond compares against. Any method not
    // listed arrives there as "OTHER".
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    default:
        return "OTHER";
    }
}

} // namespace

StatusServer::StatusServer(std::shared_ptr<StatusBoard> board, const QHostAddress &address, quint16 port)
    : Board(std::move(board)), Address(address), Port(port)
{
}

StatusServer::~StatusServer()
{
    // finish() ends the event loop and wait() joins the thread. run()'s QHttpServer and its
    // sockets are therefore destroyed on their own thread before the members go. On a thread that
    // was never started, both return at once.
    finish();
    wait();
}

QString StatusServer::listen()
{
    // A promise hands out its future only once, so listen() may be called only once per server.
    std::future<QString> result = Listening.get_future();
    start();
    return result.get();
}

void StatusServer::finish()
{
    // quit() ends exec() in run(). After a failed listen, run() has already returned and there is
    // nothing to end.
    quit();
}

void StatusServer::run()
{
    // The server is created inside run() so that it, the listener and every socket live on this
    // thread, and a slow client blocks no line.
    QHttpServer http;
    // Every request comes here: the paths are few and fixed, and the
    // method decides between an answer and 405.
    http.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        const QByteArray method = methodText(request.method());
        const StatusReply reply = StatusRespond(method, request.url().path(), *Board);
        responder.writeStatusLine(statusCode(reply.status));
        responder.writeHeader("Content-Type", reply.contentType);
        // The length is the body's length even for HEAD. A HEAD answer therefore carries the
        // length GET would send, while the body written is empty.
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        for (const auto &h : reply.headers)
            responder.writeHeader(h.first, h.second);
        responder.writeBody(method == "HEAD" ? QByteArray() : reply.body);
    });
    // Parented to the QHttpServer, the listener is destroyed with it when run() returns.
    auto *tcp = new GuardedServer(&http);
    if (!tcp->listen(Address, Port)) {
        Listening.set_value(tcp->errorString());
        return;
    }
    // Port is read back before the promise is fulfilled, so the caller of listen() sees the port
    // that was actually bound, which matters when 0 was asked for.
    Port = tcp->serverPort();
    http.bind(tcp);
    // An empty string tells listen() that the server listens. The loop then serves requests until
    // finish().
    Listening.set_value(QString());
    exec();
}
