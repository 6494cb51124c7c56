#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <array>
#include <optional>

struct SerialParameters;

// The Telnet side of a serial device server reached as rfc2217://HOST:PORT:
// byte 255 (IAC) escaping both ways, option negotiation, and the COM Port
// Control option (baud rate, data bits, parity, stop bits, flow control of
// the remote port; its modem and line state as it notifies them). Qt Core
// only and free of sockets: it is fed what the peer sent, in pieces of any
// size, and hands back the data bytes and what must be sent in reply.
//
// The peer is not trusted: values are taken only at their exact length, and
// nothing the peer sends makes the codec answer more than once per option
// change (no negotiation loops). A subnegotiation that has not ended after
// MaxSubnegotiation bytes, or an end of binary transmission once agreed,
// leaves what follows in doubt: the codec then fails (failure()) and takes
// nothing more.
class TelnetCodec
{
public:
    enum : unsigned char
    {
        Se = 240,
        Nop = 241,
        Sb = 250,
        Will = 251,
        Wont = 252,
        Do = 253,
        Dont = 254,
        Iac = 255,
    };
    enum Option : unsigned char
    {
        Binary = 0,
        Echo = 1,
        SuppressGoAhead = 3,
        ComPortOption = 44,
    };
    // COM Port Control commands, client to server; the server answers with
    // the same number plus ServerOffset.
    enum ComPortCommand : unsigned char
    {
        Signature = 0,
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
        FlowControlSuspend = 8,
        FlowControlResume = 9,
        SetLineStateMask = 10,
        SetModemStateMask = 11,
        PurgeData = 12,
        ServerOffset = 100,
    };
    static constexpr int MaxSubnegotiation = 256;
    // What this side answers a server that asks for its signature.
    static constexpr char SignatureText[] = "Corvel";
    static constexpr unsigned char ModemStateCts = 0x10;

    // The settings the server confirmed, as it answered each (absent until
    // it did).
    struct Confirmed
    {
        std::optional<quint32> baudRate;
        std::optional<int> dataSize;
        std::optional<int> parity;
        std::optional<int> stopSize;
        std::optional<int> control;
    };

    // Data with every IAC doubled.
    static QByteArray escape(const char *data, int size);
    static QByteArray escape(const QByteArray &data) { return escape(data.constData(), int(data.size())); }

    // What a client sends first: it will and asks for binary transmission
    // both ways and the COM Port Control option, and asks the server to
    // suppress go-ahead.
    QByteArray start();
    // The COM Port Control commands that set the remote port to `params`
    // (baud rate, data size, parity, stop size, flow control, DTR and RTS
    // on) and ask for CTS changes.
    static QByteArray portSettings(const SerialParameters &params);
    // The COM Port Control value codes of the line parameters.
    static int parityCode(QSerialPort::Parity parity);
    static int stopSizeCode(QSerialPort::StopBits stop);
    static int controlCode(const SerialParameters &params);
    // One COM Port Control subnegotiation, its value escaped.
    static QByteArray comPortCommand(unsigned char command, const QByteArray &value);
    // PURGE-DATA values: the server's buffer of what it received from the
    // line, of what it has to send on the line, both.
    enum Purge : unsigned char
    {
        PurgeReceived = 1,
        PurgeToSend = 2,
        PurgeBoth = 3,
    };
    static QByteArray purge(Purge what) { return comPortCommand(PurgeData, QByteArray(1, char(what))); }

    // Takes what the peer sent: data bytes are appended to `data`, replies
    // to its negotiation collect in pendingReplies().
    void feed(const char *bytes, int size, QByteArray *data);
    void feed(const QByteArray &bytes, QByteArray *data) { feed(bytes.constData(), int(bytes.size()), data); }
    // Replies to send, taken once.
    QByteArray takeReplies();

    // The server agreed to COM Port Control (its DO), or refused it (its DONT).
    bool comPortAccepted() const { return ComPortAccepted; }
    bool comPortRefused() const { return ComPortRefused; }
    const Confirmed &confirmed() const { return Settings; }
    // Last modem state the server notified (-1: none yet).
    int modemState() const { return ModemState; }
    int lineState() const { return LineState; }
    // The server asked the client to stop sending (its buffer is full) and
    // has not yet said to resume.
    bool suspended() const { return Suspended; }
    // Binary transmission agreed both ways; refused (or ended) by the server.
    bool binary() const { return Local[Binary] && Remote[Binary]; }
    bool binaryRefused() const { return BinaryRefused; }
    // Why what the peer sent can no longer be read (empty while it can).
    QString failure() const { return Failure; }

private:
    void command(unsigned char verb, unsigned char option);
    void commandFor(unsigned char verb, unsigned char option);
    void subnegotiation();
    void reply(unsigned char verb, unsigned char option);
    bool subByte(unsigned char c);

    enum class State
    {
        Data,
        Iac,
        Verb,
        Sub,
        SubIac
    };
    State At = State::Data;
    unsigned char Verb = 0;
    QByteArray Sub;
    QByteArray Replies;
    // Per option: this side does it (WILL agreed), the peer does it (DO agreed).
    std::array<bool, 256> Local{};
    std::array<bool, 256> Remote{};
    // Asked for by this side, no answer yet.
    std::array<bool, 256> LocalAsked{};
    std::array<bool, 256> RemoteAsked{};
    bool ComPortAccepted = false;
    bool ComPortRefused = false;
    Confirmed Settings;
    int ModemState = -1;
    int LineState = -1;
    bool Suspended = false;
    bool BinaryAgreed = false;
    bool BinaryRefused = false;
    QString Failure;
};
