#include "AdapterModeSwitch.h"

const QByteArray AdapterModeSwitch::Prompt = QByteArrayLiteral("MORVEIL>");
const QByteArray AdapterModeSwitch::EchoOfEx = QByteArrayLiteral("EX\r\n");

bool AdapterModeSwitch::commandMode() const
{
    const int mode = Mode.load();
    return mode == Command || mode == Leaving;
}

void AdapterModeSwitch::add(QList<Piece> &pieces, bool command, char byte, qsizetype origin) const
{
    // A piece holds bytes that followed each other in what was given.
    const bool follows = !pieces.isEmpty() && pieces.last().command == command &&
                         (origin < 0 ? pieces.last().origin < 0
                                     : pieces.last().origin >= 0 &&
                                           pieces.last().origin + pieces.last().bytes.size() == origin);
    if (!follows) pieces.append({command, QByteArray(), origin});
    pieces.last().bytes += byte;
}

QList<AdapterModeSwitch::Piece> AdapterModeSwitch::split(const QByteArray &bytes)
{
    QList<Piece> pieces;
    HeldFrom.fill(-1); // held in an earlier call
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char b = bytes.at(i);
        int mode = Mode.load();
        if (mode != HeldIn && !Held.isEmpty()) {
            // The mode changed before the answer came: what was held was data.
            for (qsizetype k = 0; k < Held.size(); ++k)
                add(pieces, false, Held.at(k), HeldFrom.at(k));
            Held.clear();
            HeldFrom.clear();
        }
        switch (mode) {
        case Data:
            add(pieces, false, b, i);
            break;
        case Command:
            add(pieces, true, b, i);
            break;
        case Escaping:
        case Leaving: {
            // Held while it may be the answer awaited (the prompt, the echo of
            // "EX"); bytes that cannot be are the machines' data: an adapter
            // that did not take the escape passes their packets on.
            const QByteArray &answer = mode == Escaping ? Prompt : EchoOfEx;
            HeldIn = mode;
            Held += b;
            HeldFrom.append(i);
            while (!Held.isEmpty() && !answer.startsWith(Held)) {
                add(pieces, false, Held.at(0), HeldFrom.at(0));
                Held.remove(0, 1);
                HeldFrom.removeFirst();
            }
            if (Held == answer) {
                pieces.append({true, Held, -1});
                Held.clear();
                HeldFrom.clear();
                Mode.compare_exchange_strong(mode, mode == Escaping ? Command : Data);
            }
            break;
        }
        }
    }
    return pieces;
}
