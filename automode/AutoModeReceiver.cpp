#include "AutoModeReceiver.h"

#include "NcFraming.h"

#include <algorithm>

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

bool AutoModeReceiver::addressPrefix(const QByteArray &bytes) const
{
    for (const auto &peer : Peers) {
        if (!peer) continue;
        bool match = true;
        for (qsizetype i = 0; i < bytes.size() && match; ++i)
            match = static_cast<unsigned char>(bytes.at(i)) == (*peer)[i];
        if (match) return true;
    }
    return false;
}

QList<AutoModeReception> AutoModeReceiver::feed(char byte)
{
    QList<AutoModeReception> done;
    if (!Wireless) {
        data(byte, &done);
        return done;
    }
    Window = {Window[1], Window[2], Window[3], static_cast<unsigned char>(byte)};
    int found = -1;
    for (int i = 0; i < 8; ++i)
        if (Peers[i] && *Peers[i] == Window) found = i; // the highest wins
    if (found >= 0) {
        Device = 1 << found;
        Held.clear(); // the address itself
        return done;
    }
    Held += byte;
    while (!Held.isEmpty() && (Held.size() >= 4 || !addressPrefix(Held))) {
        const char b = Held.at(0);
        Held.remove(0, 1);
        data(b, &done);
    }
    return done;
}

QList<AutoModeReception> AutoModeReceiver::flush()
{
    QList<AutoModeReception> done;
    const QByteArray held = Held;
    Held.clear();
    for (char b : held)
        data(b, &done);
    return done;
}

void AutoModeReceiver::data(char byte, QList<AutoModeReception> *done)
{
    int index = 0;
    int code = 0;
    if (Wireless) {
        if (Device == 0) return;
        code = Device;
        for (index = 0; index < 8 && code != (1 << index); ++index) {
        }
    }
    if (byte == Nc::CR) return;
    if (byte == ':') byte = 'O';
    Pane &pane = Panes[index];
    if (byte == Nc::DC2) {
        pane.text.clear();
        pane.receiving = true;
        pane.dropped = false;
        Changed |= 1 << index;
        return;
    }
    if (byte == Nc::DC4) {
        if (auto r = end(index, code)) done->append(*r);
        return;
    }
    if (pane.receiving) append(index, byte);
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
    QList<QByteArray> lines = pane.text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (const QByteArray &line : lines)
        r.lines << QString::fromLatin1(line);
    return r;
}

void AutoModeReceiver::append(int index, char byte)
{
    Pane &pane = Panes[index];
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
