#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The last `count` lines of a pane's text, at most `limit` characters (a line
// that never ends shows its end only). Pane bytes are shown as Latin-1.
QString PaneTextTail(const QByteArray &text, int count, qsizetype limit);

// A program that ended (its DC4) and is to be handled as a request.
struct AutoModeReception
{
    int deviceCode = 0; // 0 on a direct line
    QStringList lines;  // the pane's lines, CR dropped, ":" as "O"
};

// The receive side of auto mode in data mode: frames each device's program by
// DC2 ... DC4 and, on a wireless line, attributes every byte to the peer whose
// address bytes came last. One pane per device (one on a direct line), each
// capped: a program that grows past the cap is dropped (overflowed() tells),
// and its device's next DC2 starts afresh. Widget-free.
class AutoModeReceiver
{
public:
    static constexpr qsizetype DefaultCap = 32 * 1024 * 1024;
    // paneTail() gives at most this many characters.
    static constexpr qsizetype TailLimit = 64 * 1024;

    explicit AutoModeReceiver(bool wireless = false);

    void setCap(qsizetype bytes) { Cap = bytes; }
    // A learned peer address (four bytes); an empty one (0.0.0.0) is never recognised.
    void setPeer(int index, const std::array<int, 4> &address);
    void clearPeers();
    bool isWireless() const { return Wireless; }

    // One received byte; the programs it finished (its DC4).
    // On a wireless line, bytes that may be the start of a peer's address
    // are held back until the address is complete (then they are dropped:
    // they never reach a pane) or cannot be one any more.
    QList<AutoModeReception> feed(char byte);
    // Hands on the bytes held back (the line has been quiet: they were data).
    QList<AutoModeReception> flush();
    bool holding() const { return !Held.isEmpty(); }

    // Pane contents (0 .. 7; the direct line's pane is 0).
    QByteArray pane(int device) const;
    // The last `count` lines of a pane, as text (at most TailLimit characters).
    QString paneTail(int device, int count) const;
    // Devices whose pane changed since the last call (bit i: device i).
    int takeChanged();
    // Devices whose program was dropped past the cap since the last call.
    int takeOverflowed();
    int currentDevice() const { return Device; }

private:
    struct Pane
    {
        QByteArray text; // LF line ends
        bool receiving = false;
        bool dropped = false; // past the cap: nothing until the next DC2
    };
    void data(char byte, QList<AutoModeReception> *done);
    bool addressPrefix(const QByteArray &bytes) const;
    std::optional<AutoModeReception> end(int index, int code);
    void append(int index, char byte);

    bool Wireless = false;
    qsizetype Cap = DefaultCap;
    std::array<Pane, 8> Panes;
    std::array<std::optional<std::array<unsigned char, 4>>, 8> Peers;
    std::array<unsigned char, 4> Window{0, 0, 0, 0};
    QByteArray Held; // maybe the start of an address
    int Device = 0;  // device code of the current sender
    int Changed = 0;
    int Overflowed = 0;
};
