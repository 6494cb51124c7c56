#pragma once

#include "LoopbackSocket.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <chrono>
#include <functional>
#include <mutex>
#include <poll.h>
#include <thread>

// A device server on a free loopback port that follows Telnet (RFC 854, 855,
// 856, 858) and COM Port Control (RFC 2217) to the letter, serving one
// connection on a thread of its own:
// - it takes COM Port Control only once its own port is ready (`readyAfter`
//   from the connection): then it answers the client's WILL COM-PORT-OPTION
//   with DO, and every subnegotiation that arrived before it sent that DO is
//   ignored, as RFC 855 has it (counted in ignored());
// - it agrees to binary transmission both ways, or refuses it (`refuseBinary`:
//   DONT to the client's WILL, WONT to its DO), agrees to suppress go-ahead,
//   refuses every other option;
// - it answers each SET with the value it took (`answer` may change it: a
//   server that knows no 1.5 stop bits, or one that does not answer), the
//   masks and PURGE-DATA likewise,
//   a SIGNATURE request with its own;
// - it keeps the data bytes it received (IAC IAC as one 255), the values it
//   took per command, and the purges asked for.
class StrictTelnetServer
{
public:
    enum : unsigned char
    {
        Se = 240,
        Sb = 250,
        Will = 251,
        Wont = 252,
        Do = 253,
        Dont = 254,
        Iac = 255,
        Binary = 0,
        Sga = 3,
        ComPort = 44,
    };
    struct Options
    {
        std::chrono::milliseconds readyAfter{100};
        bool refuseBinary = false;
        // The value the server takes for a SET command (1 to 5) and answers;
        // empty: it takes none and does not answer.
        std::function<QByteArray(int command, const QByteArray &asked)> answer;
    };

    StrictTelnetServer() : StrictTelnetServer(Options()) {}
    explicit StrictTelnetServer(Options options) : How(std::move(options))
    {
        Listener = loopbackSocket(&Port, 1);
        Thread = std::thread([this] { serve(); });
    }
    ~StrictTelnetServer()
    {
        ::shutdown(Listener, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
            if (Fd >= 0) ::shutdown(Fd, SHUT_RDWR);
        }
        Thread.join();
        ::close(Listener);
    }
    int port() const { return Port; }

    // Sends raw bytes to the client (Telnet commands as they stand).
    void send(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        put(bytes);
    }
    QByteArray data() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Data;
    }
    int ignored() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Ignored;
    }
    // The value taken last for each COM Port Control command.
    QMap<int, QByteArray> taken() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Taken;
    }
    QList<int> purges() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Purges;
    }
    // Data bytes received before each purge.
    QList<int> dataAtPurges() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return DataAtPurges;
    }

private:
    using Clock = std::chrono::steady_clock;

    void serve()
    {
        const int fd = ::accept(Listener, nullptr, nullptr);
        if (fd < 0) return;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Fd = fd;
            if (Stop) ::shutdown(Fd, SHUT_RDWR);
        }
        const Clock::time_point readyAt = Clock::now() + How.readyAfter;
        char buf[4096];
        for (;;) {
            int timeout = -1;
            if (DoPending)
                timeout = int(std::max<qint64>(
                    0,
                    std::chrono::duration_cast<std::chrono::milliseconds>(readyAt - Clock::now()).count()));
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, timeout);
            if (r < 0 && errno != EINTR) break;
            std::lock_guard<std::mutex> lock(Mutex);
            if (r > 0) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) break;
                for (ssize_t i = 0; i < n; ++i)
                    take(static_cast<unsigned char>(buf[i]));
            }
            // Its port is ready: COM Port Control from now on.
            if (DoPending && Clock::now() >= readyAt) {
                DoPending = false;
                ComPortOn = true;
                put(bytes({Iac, Do, ComPort}));
            }
        }
        std::lock_guard<std::mutex> lock(Mutex);
        ::close(fd);
        Fd = -1;
    }

    static QByteArray bytes(std::initializer_list<unsigned char> list)
    {
        QByteArray b;
        for (unsigned char c : list)
            b.append(char(c));
        return b;
    }
    void put(const QByteArray &b)
    {
        if (Fd >= 0) ::send(Fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL);
    }

    // One byte from the client (Mutex held).
    void take(unsigned char c)
    {
        switch (At) {
        case 0: // data
            if (c == Iac)
                At = 1;
            else
                Data.append(char(c));
            return;
        case 1: // after IAC
            At = 0;
            if (c == Iac) Data.append(char(c));
            if (c >= Will) {
                Verb = c;
                At = 2;
            }
            if (c == Sb) {
                Sub.clear();
                At = 3;
            }
            return;
        case 2: // option of a verb
            At = 0;
            option(Verb, c);
            return;
        case 3: // subnegotiation
            if (c == Iac)
                At = 4;
            else
                Sub.append(char(c));
            return;
        case 4: // IAC in a subnegotiation
            if (c == Iac) {
                Sub.append(char(c));
                At = 3;
            } else {
                At = 0;
                if (c == Se) subnegotiation();
            }
            return;
        }
    }

    void option(unsigned char verb, unsigned char opt)
    {
        if (verb == Will) {
            if (opt == ComPort) {
                if (!ComPortOn) DoPending = true;
            } else if (opt == Binary && !How.refuseBinary) {
                if (!RemoteBinary) put(bytes({Iac, Do, Binary}));
                RemoteBinary = true;
            } else {
                put(bytes({Iac, Dont, opt}));
            }
        } else if (verb == Do) {
            if (opt == Binary && !How.refuseBinary) {
                if (!LocalBinary) put(bytes({Iac, Will, Binary}));
                LocalBinary = true;
            } else if (opt == Sga) {
                if (!LocalSga) put(bytes({Iac, Will, Sga}));
                LocalSga = true;
            } else {
                put(bytes({Iac, Wont, opt}));
            }
        } else if (verb == Wont) {
            if (opt == ComPort) ComPortOn = DoPending = false;
            if (opt == Binary && RemoteBinary) put(bytes({Iac, Dont, Binary}));
            if (opt == Binary) RemoteBinary = false;
        } else if (verb == Dont) {
            if (opt == Binary && LocalBinary) put(bytes({Iac, Wont, Binary}));
            if (opt == Binary) LocalBinary = false;
        }
    }

    void subnegotiation()
    {
        if (Sub.size() < 2 || uchar(Sub.at(0)) != ComPort || !ComPortOn) {
            ++Ignored;
            return;
        }
        const int command = uchar(Sub.at(1));
        QByteArray value = Sub.mid(2);
        if (command == 0) {
            // A request for its signature (empty) is answered; the client's
            // own is taken.
            if (!value.isEmpty()) return;
            value = "strict 1.0";
        } else if (command >= 1 && command <= 5) {
            if (How.answer) value = How.answer(command, value);
            if (value.isEmpty()) return; // not taken, not answered
            Taken[command] = value;
        } else if (command == 12) {
            Purges << (value.isEmpty() ? -1 : uchar(value.at(0)));
            DataAtPurges << int(Data.size());
        } else if (command != 10 && command != 11) {
            return;
        }
        QByteArray escaped;
        for (char c : value) {
            escaped.append(c);
            if (uchar(c) == Iac) escaped.append(c);
        }
        put(bytes({Iac, Sb, ComPort, static_cast<unsigned char>(command + 100)}) + escaped +
            bytes({Iac, Se}));
    }

    Options How;
    int Listener = -1;
    int Port = 0;
    std::thread Thread;
    mutable std::mutex Mutex;
    int Fd = -1;
    bool Stop = false;
    // Parser and option state (server thread).
    int At = 0;
    unsigned char Verb = 0;
    QByteArray Sub;
    bool DoPending = false, ComPortOn = false;
    bool LocalBinary = false, RemoteBinary = false, LocalSga = false;
    // What it received.
    QByteArray Data;
    int Ignored = 0;
    QMap<int, QByteArray> Taken;
    QList<int> Purges;
    QList<int> DataAtPurges;
};
