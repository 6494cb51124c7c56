#include "AutoModeReceiver.h"

#include "AutoModeRequest.h"
#include "NcFraming.h"

#include <QStringList>

#include <algorithm>
#include <utility>

AutoModeReceiver::AutoModeReceiver(bool wireless) : Wireless(wireless) {}

void AutoModeReceiver::setPeer(int index, const std::array<int, 4> &address)
{
    if (index < 0 || index > 7) return;
    if (address == std::array<int, 4>{0, 0, 0, 0}) {
        Peers[index].reset();
        return;
    }
    std::array<unsigned char, 4> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(address[i]);
    Peers[index] = bytes;
}

void AutoModeReceiver::clearPeers()
{
    for (auto &p : Peers)
        p.reset();
}

namespace {
// Bytes that no NC program holds: control characters other than tab, the line
// ends, NUL (tape leader) and the four device controls (framing and
// handshake), and DEL.
bool neverText(unsigned char c)
{
    if (c == 0x7F) return true;
    if (c >= 0x20) return false;
    switch (c) {
    case 0x00:
    case 0x09:
    case Nc::LF:
    case Nc::CR:
    case Nc::DC1:
    case Nc::DC2:
    case Nc::DC3:
    case Nc::DC4:
        return false;
    default:
        return true;
    }
}

QString dotted(const QByteArray &address)
{
    QStringList parts;
    for (char b : address)
        parts << QString::number(static_cast<unsigned char>(b));
    return parts.join(QLatin1Char('.'));
}
} // namespace

bool AutoModeReceiver::cannotBeText(const QByteArray &bytes)
{
    return std::any_of(bytes.cbegin(), bytes.cend(),
                       [](char b) { return neverText(static_cast<unsigned char>(b)); });
}

int AutoModeReceiver::peerAt(const QByteArray &address, bool anywhere) const
{
    if (address.size() != 4) return -1;
    if (anywhere && !cannotBeText(address)) return -1;
    int found = -1;
    for (int i = 0; i < 8; ++i) {
        if (!Peers[i]) continue;
        bool same = true;
        for (int k = 0; k < 4 && same; ++k)
            same = static_cast<unsigned char>(address.at(k)) == (*Peers[i])[k];
        if (same) found = i; // the highest wins
    }
    return found;
}

bool AutoModeReceiver::addressPrefix(const QByteArray &bytes, bool anyPeer) const
{
    for (const auto &peer : Peers) {
        if (!peer) continue;
        QByteArray address(4, '\0');
        for (int k = 0; k < 4; ++k)
            address[k] = static_cast<char>((*peer)[k]);
        if ((anyPeer || cannotBeText(address)) && address.startsWith(bytes)) return true;
    }
    return false;
}

// The current sender's program has ended (its DC4) or not begun: what it
// sends now goes nowhere, so a peer's address there is taken as one even
// where it could be text (a packet run together with the sender's last).
bool AutoModeReceiver::programEnded() const
{
    return Device == 0 || !Panes[DeviceIndex(Device)].receiving;
}

QList<AutoModeReception> AutoModeReceiver::feed(char byte, bool packetStart)
{
    QList<AutoModeReception> done;
    if (!Wireless) {
        data(byte, &done);
        return done;
    }
    if (Doubtful.on) {
        Doubtful.bytes += byte;
        if (packetStart) Doubtful.marks << int(Doubtful.bytes.size() - 1);
        settle(false, &done);
        return done;
    }
    step(byte, packetStart, false, &done);
    return done;
}

void AutoModeReceiver::step(char byte, bool packetStart, bool sure, QList<AutoModeReception> *done)
{
    // A packet holds data after its address: a quiet line inside a peer's
    // address, or right after one, is a PC that read the line late.
    if (packetStart && ((!Start.isEmpty() && addressPrefix(Start, true)) || Count == 0)) packetStart = false;
    if (!packetStart && !Start.isEmpty()) { // the address of a packet
        Start += byte;
        if (Start.size() == 4) packetAddress(done);
        return;
    }
    // After a full packet the next one begins at once, quiet line or not.
    const bool full = Count >= PacketData;
    if (packetStart || full) {
        // A packet too short to hold an address, and bytes held back, were data.
        const QByteArray start = std::exchange(Start, QByteArray());
        for (char b : start)
            inPacket(b, done);
        releaseHeld(done);
        Start += byte;
        StartAfterFull = full && !packetStart;
        StartSure = sure;
        CountBefore = Count;
        Count = -1;
        return;
    }
    if (Count >= 0) ++Count;
    inPacket(byte, done);
}

// Where a quiet line cut a packet short, the packet it ended would, had it
// gone on (the PC read late), have been full `PacketData - countBefore` bytes
// on, with a peer's address after it; the packet that starts would be full
// 36 bytes on, with an address after it or a quiet line at most there. The
// reading that the bytes refute is dropped, and a quiet line right where the
// cut packet would have been full, with a peer's address, tells that it went
// on; the packet starts when nothing tells (a quiet line before either is
// known, or the line goes quiet), and when both fit, its programs and the one
// it cut are uncertain.
void AutoModeReceiver::settle(bool quiet, QList<AutoModeReception> *done)
{
    while (Doubtful.on) {
        const QByteArray &b = Doubtful.bytes;
        const int n = int(b.size());
        const int goesOn = PacketData - Doubtful.countBefore;
        const int startEnd = 4 + PacketData;
        const int firstMark = Doubtful.marks.isEmpty() ? -1 : Doubtful.marks.first();
        auto peerAtOffset = [&](int at) { return n >= at + 4 && peerAt(b.mid(at, 4), false) >= 0; };
        const bool goesOnKnown = n >= goesOn + 4;
        const bool goesOnFits = peerAtOffset(goesOn);
        const bool startShort = firstMark >= 0 && firstMark <= startEnd;
        const bool startKnown = startShort || n >= startEnd + 4;
        const bool startRefuted =
            !startShort && n >= startEnd + 4 && !peerAtOffset(startEnd) && !cannotBeText(b.mid(startEnd, 4));
        const bool untold = firstMark >= 0 && firstMark < goesOn;
        if (!quiet && !untold && !(goesOnKnown && !goesOnFits) && !(goesOnKnown && startKnown)) return;

        enum { Starts, GoesOn, Both } reading = Starts;
        if (goesOnFits && (startRefuted || firstMark == goesOn))
            reading = GoesOn;
        else if (goesOnFits)
            reading = Both;
        Doubt taken = std::exchange(Doubtful, Doubt{});
        if (reading == Both) {
            const int peer = peerAt(taken.bytes.left(4), false);
            DoubtMask = (taken.device != 0 ? 1 << DeviceIndex(taken.device) : 0) | (peer >= 0 ? 1 << peer : 0);
        }
        if (reading == GoesOn) Count = taken.countBefore;
        for (int i = 0; i < taken.bytes.size(); ++i) {
            const char c = taken.bytes.at(i);
            const bool mark = taken.marks.contains(i);
            if (Doubtful.on) { // the bytes handed on raised another doubt
                Doubtful.bytes += c;
                if (mark) Doubtful.marks << int(Doubtful.bytes.size() - 1);
            } else if (i == 0) {
                step(c, reading != GoesOn, true, done);
            } else {
                step(c, mark, false, done);
            }
        }
        for (int i = 0; i < 8; ++i)
            if (DoubtMask & (1 << i)) doubt(i);
        DoubtMask = 0;
    }
}

void AutoModeReceiver::doubt(int index)
{
    Pane &pane = Panes[index];
    if (pane.receiving && pane.uncertain.isEmpty())
        pane.uncertain = QStringLiteral("the adapter's packets can be read two ways in it: it may hold "
                                        "another machine's data");
}

void AutoModeReceiver::packetAddress(QList<AutoModeReception> *done)
{
    const QByteArray address = std::exchange(Start, QByteArray());
    const int peer = peerAt(address, false);
    if (peer >= 0) {
        if (!StartAfterFull && !StartSure && !cannotBeText(address) && CountBefore > 0 &&
            CountBefore < PacketData) {
            Doubtful = Doubt{true, CountBefore, Device, address, {}};
            return;
        }
        sendNow(1 << peer);
        Count = 0;
        return;
    }
    const bool unknownSender = cannotBeText(address);
    if (unknownSender || StartAfterFull) {
        // A sender that is not a learned peer (its packet goes nowhere), or
        // no address where a full packet must be followed by one: the packets
        // are not where they were taken to be.
        Notice n;
        n.kind = Notice::UnknownSender;
        n.address = dotted(address);
        if (unknownSender) Notices << n;
        // Unless the bytes were the current sender's after all, whose program
        // then went on: that program is not certain. Packets that lost their
        // place may have taken bytes from, or given bytes to, any program
        // under way.
        for (int i = 0; i < 8; ++i) {
            const bool sender = Device != 0 && i == DeviceIndex(Device);
            if (unknownSender && !sender) continue;
            Pane &pane = Panes[i];
            if (pane.receiving && pane.uncertain.isEmpty())
                pane.uncertain = unknownSender
                                     ? QStringLiteral("a packet from %1, which is not a peer, came in its middle: "
                                                      "it may have been part of it")
                                           .arg(n.address)
                                     : QStringLiteral("the adapter's packets lost their order in it: it may hold "
                                                      "another machine's data");
        }
        Device = 0;
        Count = unknownSender ? 0 : -1;
        return;
    }
    // A pause inside a packet: these are the sender's data, and the packet
    // they are in may fill up among them.
    Count = CountBefore;
    for (char b : address)
        step(b, false, false, done);
}

void AutoModeReceiver::inPacket(char byte, QList<AutoModeReception> *done)
{
    Held += byte;
    if (Held.size() == 4) {
        const int peer = peerAt(Held, !programEnded());
        if (peer >= 0) {
            // A packet that followed the last one with no quiet line between.
            Held.clear();
            sendNow(1 << peer);
            Count = 0;
            return;
        }
    }
    while (!Held.isEmpty() && (Held.size() >= 4 || !addressPrefix(Held, programEnded()))) {
        const char b = Held.at(0);
        Held.remove(0, 1);
        data(b, done);
    }
}

void AutoModeReceiver::releaseHeld(QList<AutoModeReception> *done)
{
    const QByteArray held = std::exchange(Held, QByteArray());
    for (char b : held)
        data(b, done);
}

void AutoModeReceiver::sendNow(int code)
{
    if (Device != 0 && Device != code) {
        Pane &pane = Panes[DeviceIndex(Device)];
        if (pane.receiving && !pane.interleaved) {
            pane.interleaved = true;
            Notice n;
            n.kind = Notice::Interleaved;
            n.deviceCode = code;
            n.otherCode = Device;
            Notices << n;
        }
    }
    Device = code;
}

QList<AutoModeReceiver::Notice> AutoModeReceiver::takeNotices()
{
    return std::exchange(Notices, {});
}

QList<AutoModeReception> AutoModeReceiver::flush()
{
    QList<AutoModeReception> done;
    settle(true, &done);
    const QByteArray start = std::exchange(Start, QByteArray());
    for (char b : start)
        inPacket(b, &done);
    releaseHeld(&done);
    return done;
}

void AutoModeReceiver::data(char byte, QList<AutoModeReception> *done)
{
    int index = 0;
    int code = 0;
    if (Wireless) {
        if (Device == 0) return;
        code = Device;
        index = DeviceIndex(code);
    }
    if (byte == Nc::CR) return;
    if (byte == ':') byte = 'O';
    Pane &pane = Panes[index];
    if (DoubtMask & (1 << index)) doubt(index);
    if (byte == Nc::DC2) {
        pane.text.clear();
        pane.receiving = true;
        pane.dropped = false;
        pane.uncertain.clear();
        pane.interleaved = false;
        pane.lineEnds = 0;
        pane.request = false;
        pane.cut = false;
        if (DoubtMask & (1 << index)) doubt(index);
        Changed |= 1 << index;
        return;
    }
    if (byte == Nc::DC4) {
        if (auto r = end(index, code)) done->append(*r);
        return;
    }
    if (!pane.receiving) return;
    if (Wireless && pane.uncertain.isEmpty() && neverText(static_cast<unsigned char>(byte)))
        pane.uncertain = QStringLiteral("the byte %1, which no program holds, arrived in it: it may hold "
                                        "another machine's data")
                             .arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'));
    append(index, byte);
}

std::optional<AutoModeReception> AutoModeReceiver::end(int index, int code)
{
    Pane &pane = Panes[index];
    pane.receiving = false;
    if (pane.dropped) {
        // The end of a program that was dropped past the cap: nothing to handle.
        pane.dropped = false;
        return std::nullopt;
    }
    if (pane.text.isEmpty()) return std::nullopt; // no program at all
    AutoModeReception r;
    r.deviceCode = code;
    r.uncertain = pane.uncertain;
    r.text = pane.text;
    r.cut = pane.cut;
    return r;
}

QStringList AutoModeReception::lines() const
{
    QList<QByteArray> parts = text.split('\n');
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    QStringList out;
    out.reserve(parts.size());
    for (const QByteArray &line : parts)
        out << QString::fromLatin1(line);
    return out;
}

void AutoModeReceiver::append(int index, char byte)
{
    Pane &pane = Panes[index];
    if (pane.cut) return; // a read request past its cap: the rest is not kept
    if (pane.text.size() >= Cap) {
        pane.text.clear();
        pane.text.squeeze();
        pane.receiving = false;
        pane.dropped = true;
        Overflowed |= 1 << index;
        Changed |= 1 << index;
        return;
    }
    pane.text += byte;
    Changed |= 1 << index;
    if (byte == '\n' && pane.lineEnds < 2 && ++pane.lineEnds == 2 && !ReadLine.isEmpty()) {
        const qsizetype second = pane.text.indexOf('\n') + 1;
        pane.request = QByteArrayView(pane.text).sliced(second, pane.text.size() - 1 - second) == ReadLine;
    }
    if (pane.request && pane.text.size() > ReadRequestCap) {
        pane.cut = true;
        pane.text.truncate(ReadRequestCap);
    }
}

QByteArray AutoModeReceiver::pane(int device) const
{
    return device >= 0 && device < 8 ? Panes[device].text : QByteArray();
}

QString PaneTextTail(const QByteArray &text, int count, qsizetype limit)
{
    qsizetype from = text.size();
    // A last line end belongs to the line before it.
    if (from > 0 && text.at(from - 1) == '\n') --from;
    for (int n = 0; n < count && from > 0; ++n)
        from = text.lastIndexOf('\n', from - 1);
    qsizetype start = from <= 0 ? 0 : from + 1;
    // A line that never ends shows its end only.
    start = std::max(start, text.size() - limit);
    return QString::fromLatin1(text.constData() + start, text.size() - start);
}

QString AutoModeReceiver::paneTail(int device, int count) const
{
    if (device < 0 || device > 7) return QString();
    return PaneTextTail(Panes[device].text, count, TailLimit);
}

int AutoModeReceiver::takeChanged()
{
    const int c = Changed;
    Changed = 0;
    return c;
}

int AutoModeReceiver::takeOverflowed()
{
    const int c = Overflowed;
    Overflowed = 0;
    return c;
}

int AutoModeReceiver::receivingMask() const
{
    int mask = 0;
    for (int i = 0; i < int(Panes.size()); ++i)
        if (Panes[i].receiving) mask |= 1 << i;
    return mask;
}
