#pragma once

#include "StatusBoard.h"

#include <QHostAddress>
#include <QThread>
#include <future>
#include <memory>

// Where --status listens: "ADDRESS:PORT", "[v6-address]:PORT", ":PORT" or
// "PORT" (the last two on the loopback address only); port 0 takes a free
// one. False with the reason.
bool ParseStatusAddress(const QString &text, QHostAddress *address, quint16 *port, QString *error);

// The status page's HTTP server on a thread of its own. It reads the board
// the lines publish to and changes nothing; a slow, silent or hostile client
// costs this thread at most, never a line's.
class StatusServer : public QThread
{
public:
    // Limits of one connection: a request larger than this is refused (413)
    // and the connection closed; answers a client leaves unread past
    // UnreadLimit close it; silence for IdleMs closes it too.
    static constexpr qint64 RequestLimit = 64 * 1024;
    static constexpr qint64 UnreadLimit = 4 * 1024 * 1024;
    static constexpr int IdleMs = 60'000;
    static constexpr int MaxConnections = 64;

    StatusServer(std::shared_ptr<StatusBoard> board, const QHostAddress &address, quint16 port);
    ~StatusServer() override;
    // Starts the thread and waits until it listens: empty, or why it cannot.
    QString listen();
    quint16 port() const { return Port; }
    // Ends the thread (its connections closed).
    void finish();

protected:
    void run() override;

private:
    std::shared_ptr<StatusBoard> Board;
    const QHostAddress Address;
    quint16 Port;
    std::promise<QString> Listening;
};
