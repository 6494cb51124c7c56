#pragma once

#include <QString>
#include <QStringList>

// The text received from the adapter while jobs run, as a list of lines. A
// CR followed by LF ends the current line; every other byte is appended to it
// as the character of its code. The last line is the current line when it
// holds a character, else the line before it. A removed line leaves no trace:
// its characters go, the next byte starts a fresh line, and a line end that
// follows it at once is its own and is dropped with it.
class Combuf
{
public:
    void append(char byte);
    void append(const QByteArray &bytes);
    void clear();

    // Completed lines, then the current line when it holds a character.
    QStringList lines() const;
    int count() const;
    QString lastLine() const;
    bool lastLineStartsWith(const QString &text) const;
    void removeLastLine();

private:
    void addCharacter(char byte);
    QStringList Done;
    QString Current;
    bool PendingCr = false; // a CR that may be the start of a line end
    bool Removed = false;   // the current line was removed and nothing came since
};
