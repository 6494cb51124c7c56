#pragma once

#include "SerialParameters.h"

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <optional>

// Turns the texts of a port setting into serial line parameters. Only the texts
// of the tables are recognised, compared exactly (letter case included); any
// other text gives no value, and callers refuse it instead of guessing.
std::optional<qint32> BaudFromText(const QString &text);
std::optional<QSerialPort::Parity> ParityFromText(const QString &text);
std::optional<QSerialPort::DataBits> DataBitsFromText(const QString &text);
std::optional<QSerialPort::StopBits> StopBitsFromText(const QString &text);
std::optional<int> FlowFromText(const QString &text); // 0 none, 1 RTS/CTS, 2 Xon/Xoff, 3 both

// The texts each selector offers, in order.
QStringList BaudTexts();
QStringList ParityTexts();
QStringList DataBitsTexts();
QStringList StopBitsTexts();
QStringList FlowTexts();
QStringList LinkTypeTexts();

// Field positions of a PortSetting (comma text of ten fields).
enum PortField
{
    PortName = 0,
    PortPort = 1,
    PortBaud = 2,
    PortParity = 3,
    PortDataBits = 4,
    PortStopBits = 5,
    PortFlow = 6,
    PortFolder = 7,
    PortMask = 8,
    PortType = 9,
    PortFieldCount = 10
};

// A PortSetting text split into exactly ten fields (missing ones empty, extra dropped).
QStringList SplitPortSetting(const QString &text);
// The PortSetting text of ten fields (missing ones empty, extra dropped).
QString JoinPortSetting(const QStringList &fields);

// Fields 1 to 6 of a port setting as line parameters. On a text outside the
// tables returns nothing and, when `error` is given, a message that names the
// field and the value.
std::optional<SerialParameters> ParametersFromPortSetting(const QStringList &fields,
                                                          QString *error = nullptr);
