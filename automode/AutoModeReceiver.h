#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>

// The last `count` lines of a pane's text, at most `limit` characters (a line
// that never ends shows its end only). Pane bytes are shown as Latin-1.
QString PaneTextTail(const QByteArray &text, int count, qsizetype limit);

// A program that ended (its DC4) and is to be handled as a request.
struct AutoModeReception
{
    int deviceCode = 0; // 0 on a direct line
    QByteArray text;    // the pane's bytes, CR dropped, ":" as "O", LF line ends
    // Why the program cannot be taken as this device's with certainty
    // (English, for the log); empty when it can.
    QString uncertain;
    // A read request longer than AutoModeReceiver::ReadRequestCap: what came
    // past it was not kept.
    bool cut = false;
    // The pane's lines (as text, one character a byte); a last line end adds
    // no empty line.
    QStringList lines() const;
};

// The receive side of auto mode in data mode: frames each device's program by
// DC2 ... DC4 and, on a wireless line, attributes every byte to the peer that
// sent it. One pane per device (one on a direct line), each capped: a program
// that grows past the cap is dropped (overflowed() tells), and its device's
// next DC2 starts afresh. Widget-free.
//
// The adapter, with show-address on, passes every radio packet on as one
// burst: the sender's four address bytes, then the packet's data, at most
// PacketData bytes of it. A packet starts after a quiet line (the caller
// says so) or right after a full packet. So a sender's address is looked for
// only where a packet starts, never inside one, where an address like
// 10.71.48.49 ("\nG01") is program text. An address holding a byte that no
// program holds (a control character, such as the 1 of 192.168.1.x) cannot
// be text, and is recognised anywhere: packets the line ran together stay
// apart. No peer's address right after a full packet means the packets are
// not where they were taken to be: the program under way is uncertain and
// nothing is attributed until the next address.
// Four bytes at a packet start that are no peer's address are the sender's
// data when they could be text (a pause inside a packet), else a sender the
// adapter does not know: its packet is dropped and told (takeNotices), and a
// program under way is uncertain (it may have been its data). A byte
// that no program holds inside a program makes that program uncertain: it may
// hold another machine's data.
// The quiet lines are as the PC saw them: a PC that reads the line late sees
// one inside a packet, or none between two. A quiet line inside an address,
// or right after one, is taken for that; one that cuts a packet short at a
// peer's address that could be text waits for the packets' lengths to tell
// (settle()); a program's last packet run together with the next one is
// found by the next one's address (after the DC4 nothing is text); packets
// that lost their place make every program under way uncertain.
class AutoModeReceiver
{
public:
    static constexpr qsizetype DefaultCap = 32 * 1024 * 1024;
    // A quiet line this long or longer before a byte: a radio packet starts
    // there. Longer than the pauses within one packet on the way to the
    // program (a USB serial adapter hands bytes on at most 16 ms apart by
    // default, a device server's network adds a few), shorter than what the
    // adapter leaves between two packets (the radio's own time for each).
    static constexpr std::chrono::milliseconds PacketGap{20};
    // The data of one radio packet, at most.
    static constexpr int PacketData = 32;
    // paneTail() gives at most this many characters.
    static constexpr qsizetype TailLimit = 64 * 1024;
    // A read request holds at most this many bytes while it arrives: its
    // 1,000 name lines (AutoModeLimits::NameLines) of up to 60 characters
    // each, with room to spare. What comes past it is not kept; the request
    // is handed on cut (AutoModeReception::cut) and refused whole.
    static constexpr qsizetype ReadRequestCap = 64 * 1024;

    explicit AutoModeReceiver(bool wireless = false);

    void setCap(qsizetype bytes) { Cap = bytes; }
    // The number line of a read request ("O9999"): a program whose second
    // line is this one is held to ReadRequestCap. Empty: none is.
    void setReadRequest(const QByteArray &numberLine) { ReadLine = numberLine; }
    // A learned peer address (four bytes); an empty one (0.0.0.0) is never recognised.
    void setPeer(int index, const std::array<int, 4> &address);
    void clearPeers();
    bool isWireless() const { return Wireless; }

    // One received byte; the programs it finished (its DC4). `packetStart`:
    // the line was quiet before this byte. On a wireless line, bytes that may
    // be the start of a peer's address are held back until the address is
    // complete (then they are dropped: they never reach a pane) or cannot be
    // one any more.
    QList<AutoModeReception> feed(char byte, bool packetStart = false);
    // Hands on the bytes held back (the line has been quiet: they were data).
    QList<AutoModeReception> flush();
    bool holding() const { return !Held.isEmpty() || Doubtful.on; }

    // Pane contents (0 .. 7; the direct line's pane is 0).
    QByteArray pane(int device) const;
    // The last `count` lines of a pane, as text (at most TailLimit characters).
    QString paneTail(int device, int count) const;
    // Devices whose pane changed since the last call (bit i: device i).
    int takeChanged();
    // Devices whose program was dropped past the cap since the last call.
    int takeOverflowed();
    int currentDevice() const { return Device; }
    // Devices whose program is arriving (bit i: device i; the direct line's is bit 0).
    int receivingMask() const;

    // What the log should hear of: a packet from an address that is not a
    // learned peer (dropped), and another device's packet in the middle of a
    // program (once per program).
    struct Notice
    {
        enum Kind
        {
            UnknownSender,
            Interleaved
        } kind = UnknownSender;
        int deviceCode = 0;   // Interleaved: the device that sends now
        int otherCode = 0;    // Interleaved: the device whose program was arriving
        QString address;      // UnknownSender: the four bytes as a dotted address
    };
    QList<Notice> takeNotices();
    // True when the four bytes cannot all be program text.
    static bool cannotBeText(const QByteArray &bytes);

private:
    struct Pane
    {
        QByteArray text; // LF line ends
        bool receiving = false;
        bool dropped = false; // past the cap: nothing until the next DC2
        QString uncertain;    // why the program may not be this device's alone
        bool interleaved = false; // another device's packet came in its middle (told)
        int lineEnds = 0;         // of its first two lines, so far
        bool request = false;     // a read request (its second line is ReadLine)
        bool cut = false;         // a read request past ReadRequestCap: nothing more is kept
    };
    void step(char byte, bool packetStart, bool sure, QList<AutoModeReception> *done);
    void settle(bool quiet, QList<AutoModeReception> *done);
    void data(char byte, QList<AutoModeReception> *done);
    void inPacket(char byte, QList<AutoModeReception> *done);
    void packetAddress(QList<AutoModeReception> *done);
    void releaseHeld(QList<AutoModeReception> *done);
    int peerAt(const QByteArray &address, bool anywhere) const;
    bool addressPrefix(const QByteArray &bytes, bool anyPeer) const;
    bool programEnded() const;
    void doubt(int index);
    void sendNow(int code);
    std::optional<AutoModeReception> end(int index, int code);
    void append(int index, char byte);

    bool Wireless = false;
    qsizetype Cap = DefaultCap;
    QByteArray ReadLine;
    std::array<Pane, 8> Panes;
    std::array<std::optional<std::array<unsigned char, 4>>, 8> Peers;
    QByteArray Start; // the first bytes of a packet: its sender's address
    bool StartAfterFull = false; // that packet follows a full one, with no quiet line between
    int Count = -1;   // data bytes of the current packet so far (-1: not known)
    int CountBefore = -1; // data bytes of the packet before the one that starts (-1: not known)
    bool StartSure = false; // the packet that starts was settled as one
    // A quiet line inside a short packet, at a peer's address that could be
    // program text: the start of a packet, or a PC that read the line late?
    // The bytes from there wait until the packets' lengths tell.
    struct Doubt
    {
        bool on = false;
        int countBefore = 0; // data bytes of the packet the quiet line ended
        int device = 0;      // its sender
        QByteArray bytes;    // from the address on
        QList<int> marks;    // offsets in `bytes` after a quiet line
    };
    Doubt Doubtful;
    int DoubtMask = 0; // panes the bytes may not be of (bit i: device i), while they are handed on
    QByteArray Held;  // maybe the start of an address that cannot be text
    int Device = 0;   // device code of the current sender (0: none, its bytes are dropped)
    QList<Notice> Notices;
    int Changed = 0;
    int Overflowed = 0;
};
