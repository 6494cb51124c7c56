/*
 * Collects received bytes into lines that end at CR LF, mapping each byte to the character of the
 * same Latin-1 code. A CR is held back until the next byte shows whether it ends a line, so a CR
 * LF split across two appends still ends the line, and a lone CR stays in the text. Empty lines
 * are kept, and the unfinished line counts as a line whenever it is not empty. A removed
 * unfinished line leaves a flag so that its later CR LF does not add an empty line.
 */
#include "Combuf.h"

#include <QByteArray>

void Combuf::append(const QByteArray &bytes)
{
    for (char c : bytes)
        append(c);
}

void Combuf::append(char byte)
{
    if (PendingCr) {
        PendingCr = false;
        if (byte == '\n') {
            // After removeLastLine() has dropped the unfinished line, its terminator is swallowed;
            // otherwise an empty Current still adds an empty line.
            if (!Removed) Done << Current;
            Current.clear();
            Removed = false;
            return;
        }
        // The held CR was not followed by LF, so it becomes text ahead of this byte.
        addCharacter('\r');
    }
    if (byte == '\r') {
        PendingCr = true;
        return;
    }
    addCharacter(byte);
}

void Combuf::addCharacter(char byte)
{
    // New characters start a fresh line, so a later CR LF records it even after an earlier
    // removal.
    Removed = false;
    Current += QChar(static_cast<uchar>(byte));
}

void Combuf::clear()
{
    Done.clear();
    Current.clear();
    PendingCr = false;
    Removed = false;
}

QStringList Combuf::lines() const
{
    QStringList all = Done;
    // A held CR is not yet part of Current, so it does not appear here.
    if (!Current.isEmpty()) all << Current;
    return all;
}

int Combuf::count() const
{
    return int(Done.size()) + (Current.isEmpty() ? 0 : 1);
}

QString Combuf::lastLine() const
{
    if (!Current.isEmpty()) return Current;
    return Done.isEmpty() ? QString() : Done.last();
}

bool Combuf::lastLineStartsWith(const QString &text) const
{
    return lastLine().startsWith(text);
}

void Combuf::removeLastLine()
{
    // The unfinished line goes first; only when there is none does the last completed line go.
    if (!Current.isEmpty()) {
        Current.clear();
        Removed = true;
        return;
    }
    if (!Done.isEmpty()) Done.removeLast();
}
