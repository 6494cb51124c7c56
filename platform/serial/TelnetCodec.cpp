/*
 * Turns the byte stream from a serial device server into data bytes and negotiation state, and
 * builds the bytes this client sends to it. feed() runs a byte-by-byte state machine whose state
 * lasts between calls, so an IAC or a subnegotiation may be split across pieces. Option commands
 * go through command() and commandFor(), which update the Local and Remote flags and queue answers
 * in Replies. Each finished COM Port Control subnegotiation goes to subnegotiation(), which
 * records what the server confirmed. start() marks what it asks for, so the peer's agreement gets
 * no reply, and once Failure is set feed() reads nothing more.
 */
#include "TelnetCodec.h"

#include "SerialParameters.h"

namespace {

// The options this side does, and those it asks the peer to do; every other
// option is refused.
bool wantLocal(unsigned char option)
{
    // Echo and every other option not named here gets WONT in answer to a DO.
    return option == TelnetCodec::Binary || option == TelnetCodec::ComPortOption;
}

bool wantRemote(unsigned char option)
{
    // Only binary and suppress-go-ahead; a WILL for anything else, Echo included, gets DONT.
    return option == TelnetCodec::Binary || option == TelnetCodec::SuppressGoAhead;
}

QByteArray bytes(std::initializer_list<unsigned char> list)
{
    QByteArray b;
    for (unsigned char c : list)
        b.append(static_cast<char>(c));
    return b;
}

} // namespace

// Example: the bytes 41 FF become 41 FF FF, so the peer reads FF as data and not as the start of a
// command; reserve() only makes room for two doublings, and more simply grow the array.
QByteArray TelnetCodec::escape(const char *data, int size)
{
    QByteArray out;
    out.reserve(size + 2);
    for (int i = 0; i < size; ++i) {
        out.append(data[i]);
        if (static_cast<unsigned char>(data[i]) == Iac) out.append(data[i]);
    }
    return out;
}

QByteArray TelnetCodec::start()
{
    // Asked for, not yet agreed: the peer's agreement is then no request of
    // its own that needs an answer (see command()).
    LocalAsked[Binary] = LocalAsked[ComPortOption] = true;
    RemoteAsked[Binary] = RemoteAsked[SuppressGoAhead] = true;
    return bytes({Iac, Will, Binary, Iac, Do, Binary, Iac, Will, ComPortOption, Iac, Do, SuppressGoAhead});
}

// Every parity not named below, no parity included, maps to 1.
int TelnetCodec::parityCode(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::OddParity:
        return 2;
    case QSerialPort::EvenParity:
        return 3;
    case QSerialPort::MarkParity:
        return 4;
    case QSerialPort::SpaceParity:
        return 5;
    default:
        return 1;
    }
}

// One stop bit, and any value not named here, maps to 1; 1.5 stop bits is 3, after 2.
int TelnetCodec::stopSizeCode(QSerialPort::StopBits stop)
{
    switch (stop) {
    case QSerialPort::TwoStop:
        return 2;
    case QSerialPort::OneAndHalfStop:
        return 3;
    default:
        return 1;
    }
}

int TelnetCodec::controlCode(const SerialParameters &params)
{
    // RTS/CTS on the remote port; otherwise none: DC1 and DC3 must pass
    // through to the program, which obeys them itself.
    return params.hardwareHandshake() ? 3 : 1;
}

QByteArray TelnetCodec::comPortCommand(unsigned char command, const QByteArray &value)
{
    return bytes({Iac, Sb, ComPortOption, command}) + escape(value) + bytes({Iac, Se});
}

QByteArray TelnetCodec::portSettings(const SerialParameters &params)
{
    // The baud rate goes most significant byte first: 115200 (0x0001C200) is sent as 00 01 C2 00.
    // The data size is sent as the QSerialPort enum's value, which is the bit count itself (5 to
    // 8).
    const quint32 baud = static_cast<quint32>(params.baudRate);
    QByteArray out;
    out += comPortCommand(
        SetBaudRate, bytes({static_cast<unsigned char>(baud >> 24), static_cast<unsigned char>(baud >> 16),
                            static_cast<unsigned char>(baud >> 8), static_cast<unsigned char>(baud)}));
    out += comPortCommand(SetDataSize, bytes({static_cast<unsigned char>(params.dataBits)}));
    out += comPortCommand(SetParity, bytes({static_cast<unsigned char>(parityCode(params.parity))}));
    out += comPortCommand(SetStopSize, bytes({static_cast<unsigned char>(stopSizeCode(params.stopBits))}));
    // SET-CONTROL goes out up to three times, each subnegotiation carrying one value: the
    // flow-control code first, then DTR, then RTS.
    out += comPortCommand(SetControl, bytes({static_cast<unsigned char>(controlCode(params))}));
    // DTR on (8); RTS on (11) unless the handshake drives it.
    out += comPortCommand(SetControl, bytes({8}));
    if (!params.hardwareHandshake()) out += comPortCommand(SetControl, bytes({11}));
    // Tell CTS and its changes.
    out += comPortCommand(SetModemStateMask, bytes({ModemStateCts | 0x01}));
    return out;
}

QByteArray TelnetCodec::takeReplies()
{
    // swap() leaves Replies empty, so each queued reply is handed out once and later replies
    // collect from scratch.
    QByteArray r;
    r.swap(Replies);
    return r;
}

void TelnetCodec::reply(unsigned char verb, unsigned char option)
{
    Replies += bytes({Iac, verb, option});
}

// One byte of a subnegotiation's body; false (and the codec failed) when it
// has gone on too long to be one.
bool TelnetCodec::subByte(unsigned char c)
{
    // The byte that would pass the limit is not stored: with MaxSubnegotiation at 256, the 257th
    // body byte sets Failure and feed()'s loop stops before the next byte.
    if (Sub.size() < MaxSubnegotiation) {
        Sub.append(static_cast<char>(c));
        return true;
    }
    Failure = QStringLiteral("the device server sent a subnegotiation of more than %1 bytes without its end "
                             "(IAC SE): what follows cannot be told apart from it")
                  .arg(MaxSubnegotiation);
    return false;
}

void TelnetCodec::feed(const char *in, int size, QByteArray *data)
{
    // The loop also ends when Failure is set partway through a piece, so bytes after a failure
    // count as neither data nor commands. `data` is appended to, so it must not be null.
    for (int i = 0; i < size && Failure.isEmpty(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        switch (At) {
        case State::Data:
            // An IAC may end a piece; At stays State::Iac, and the first byte of the next piece
            // completes it.
            if (c == Iac)
                At = State::Iac;
            else
                data->append(static_cast<char>(c));
            break;
        case State::Iac:
            At = State::Data;
            if (c == Iac) {
                data->append(static_cast<char>(c));
            } else if (c >= Will) {
                Verb = c;
                At = State::Verb;
            } else if (c == Sb) {
                Sub.clear();
                At = State::Sub;
            }
            // Other commands (NOP, go-ahead, data mark, ...) and bytes that
            // are no command carry nothing for a serial line.
            break;
        case State::Verb:
            command(Verb, c);
            At = State::Data;
            break;
        case State::Sub:
            if (c == Iac)
                At = State::SubIac;
            else
                subByte(c);
            break;
        case State::SubIac:
            if (c == Iac) {
                // A doubled IAC inside a subnegotiation is a single 255 in its body, as it is in
                // data.
                subByte(c);
                At = State::Sub;
            } else if (c == Se) {
                subnegotiation();
                Sub.clear();
                At = State::Data;
            } else {
                // A command inside a subnegotiation: the subnegotiation is
                // broken off and the command taken as it stands.
                Sub.clear();
                At = State::Iac;
                // --i makes the loop see this byte again in State::Iac: in IAC SB 44 ... IAC WILL
                // 0, the WILL is negotiated as usual, and an SB there opens a new subnegotiation.
                --i;
            }
            break;
        }
    }
}

void TelnetCodec::command(unsigned char verb, unsigned char option)
{
    // The refusal is noted before commandFor() changes the flags, whether or not binary was ever
    // agreed.
    if (option == Binary && (verb == Dont || verb == Wont)) BinaryRefused = true;
    commandFor(verb, option);
    // This is checked after every command. binary() needs both Local and Remote Binary, so losing
    // either side after both were agreed sets Failure, and the isEmpty() check keeps the first
    // reason.
    if (binary()) {
        BinaryAgreed = true;
        BinaryRefused = false;
    } else if (BinaryAgreed && Failure.isEmpty()) {
        Failure = QStringLiteral("the device server ended binary transmission (RFC 856): 8-bit characters "
                                 "could be changed from now on");
    }
}

void TelnetCodec::commandFor(unsigned char verb, unsigned char option)
{
    switch (verb) {
    case Do:
        if (wantLocal(option)) {
            // A reply goes out only when the state changes and this side had not asked. A repeated
            // DO, or the DO that answers start()'s WILL, is taken without a reply, which keeps the
            // two peers from echoing each other.
            if (!Local[option] && !LocalAsked[option]) reply(Will, option);
            Local[option] = true;
            LocalAsked[option] = false;
            if (option == ComPortOption) ComPortAccepted = true;
        } else {
            // An unwanted option is refused every time the peer asks for it.
            reply(Wont, option);
        }
        break;
    case Dont:
        // A DONT that answers this side's own WILL is a refusal and gets no reply. For COM Port
        // Control it also sets ComPortRefused.
        if (Local[option] && !LocalAsked[option]) reply(Wont, option);
        Local[option] = false;
        LocalAsked[option] = false;
        if (option == ComPortOption) {
            ComPortAccepted = false;
            ComPortRefused = true;
        }
        break;
    case Will:
        if (wantRemote(option)) {
            // The same rule as for DO, applied to what the peer is to do.
            if (!Remote[option] && !RemoteAsked[option]) reply(Do, option);
            Remote[option] = true;
            RemoteAsked[option] = false;
        } else {
            reply(Dont, option);
        }
        break;
    case Wont:
        if (Remote[option] && !RemoteAsked[option]) reply(Dont, option);
        Remote[option] = false;
        RemoteAsked[option] = false;
        break;
    default:
        break;
    }
}

void TelnetCodec::subnegotiation()
{
    // Only COM Port Control bodies count: byte 0 is the option and byte 1 the server's command
    // number. A server answer is the client number plus 100, so 101 answers SET-BAUDRATE and cmd
    // is 1; numbers below 100 give a negative cmd, which matches nothing.
    if (Sub.size() < 2 || static_cast<unsigned char>(Sub.at(0)) != ComPortOption) return;
    const int cmd = static_cast<unsigned char>(Sub.at(1)) - ServerOffset;
    const QByteArray value = Sub.mid(2);
    auto byte = [&](int at) { return static_cast<unsigned char>(value.at(at)); };
    // The server asks who this is.
    if (cmd == Signature && value.isEmpty() && ComPortAccepted) {
        Replies += comPortCommand(Signature, QByteArray(SignatureText));
        return;
    }
    // Each value only at its exact length.
    if (cmd == SetBaudRate && value.size() == 4) {
        // Most significant byte first: 00 00 25 80 reads as 9600.
        Settings.baudRate =
            (quint32(byte(0)) << 24) | (quint32(byte(1)) << 16) | (quint32(byte(2)) << 8) | quint32(byte(3));
        return;
    }
    // Values of any other length are ignored, except an empty suspend or resume, which sets or
    // clears Suspended.
    if (value.size() != 1) {
        if (cmd == FlowControlSuspend && value.isEmpty()) Suspended = true;
        if (cmd == FlowControlResume && value.isEmpty()) Suspended = false;
        return;
    }
    switch (cmd) {
    case SetDataSize:
        Settings.dataSize = byte(0);
        break;
    case SetParity:
        Settings.parity = byte(0);
        break;
    case SetStopSize:
        Settings.stopSize = byte(0);
        break;
    case SetControl:
        // Only the answer about outbound flow control (1 to 3), not those
        // about DTR and RTS.
        if (byte(0) >= 1 && byte(0) <= 3) Settings.control = byte(0);
        break;
    case NotifyLineState:
        // Line and modem state keep only the last notification; each stays -1 until one arrives.
        LineState = byte(0);
        break;
    case NotifyModemState:
        ModemState = byte(0);
        break;
    default:
        break;
    }
}
