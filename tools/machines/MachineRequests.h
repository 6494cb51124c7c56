#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// What a simulated machine punches to talk to a workstation in auto mode, and
// how it frames a program on the line. Shared by cnc-sim (a machine on a
// direct line) and adapter-sim (machines behind the radio).
namespace MachineRequests {

constexpr char DC2 = 0x12; // a program begins
constexpr char DC4 = 0x14; // the program ends

// The name line that asks for `program`: "N1234" for O1234, "(N=NAME)" for any other name.
inline QByteArray nameLine(const QString &program, const QString &keyword = QStringLiteral("N"))
{
    static const QRegularExpression number(QStringLiteral("^O(\\d+)$"));
    const QRegularExpressionMatch m = number.match(program);
    return (m.hasMatch() ? keyword + m.captured(1) : QStringLiteral("(%1=%2)").arg(keyword, program))
        .toLatin1();
}

// The program a machine punches to ask for `programs` (a read request).
inline QByteArray readRequest(const QStringList &programs,
                              const QString &requestNumber = QStringLiteral("9999"))
{
    QByteArray text = "%\nO" + requestNumber.toLatin1() + '\n';
    for (const QString &p : programs)
        text += nameLine(p) + '\n';
    return text + "%\n";
}

// A program of the machine's own to hand in (a save request) when its folder has none by that name.
inline QByteArray sampleProgram(const QString &program, const QString &comment)
{
    return "%\n" + program.toLatin1() + '(' + comment.toLatin1() + ")\nG00 X0 Z0\nG01 X10. F0.2\nM30\n%\n";
}

// A program as it goes on the line: DC2, every "O" as ":", DC4.
inline QByteArray punched(QByteArray program)
{
    program.replace('O', ':');
    return DC2 + program + DC4;
}

// The file name a received program is stored under: its program number ("O1234"), else "program".
inline QString storedName(const QByteArray &program)
{
    static const QRegularExpression number(QStringLiteral("O\\d+"));
    const QRegularExpressionMatch m = number.match(QString::fromLatin1(program));
    return m.hasMatch() ? m.captured(0) : QStringLiteral("program");
}

} // namespace MachineRequests
