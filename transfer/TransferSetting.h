#pragma once

#include "UnitComPortFunction.h"

#include <QString>
#include <QStringList>
#include <optional>

class SerialLink;

// A port setting as the transfer windows use it: its ten fields, the line
// parameters (or why they are refused) and the flow-control mode.
struct TransferSetting
{
    QStringList Port{QStringList(PortFieldCount, QString())};
    std::optional<SerialParameters> Params;
    QString Error; // why the setting is refused
    int FlowControl = 0;

    static TransferSetting fromText(const QString &text);
    // The window title: the setting's name, "-", the caption.
    QString title(const QString &caption) const;
    // label ":" port,baud,parity,data,stop " Flow:" flow (`flow` the word for "Flow")
    QString parameterLine(const QString &label, const QString &flow = QStringLiteral("Flow")) const;
    // Opens the link with the setting's line. On failure false, and the
    // operator's message: the refused value, or `cannotOpen` and the reason.
    bool open(SerialLink &link, const QString &cannotOpen, QString *message) const;
    // Starts opening the link without waiting (a device server's name may
    // take seconds to look up): the link tells the outcome by opened(). False,
    // and the refused value in `message`, when the setting makes no line.
    bool openAsync(SerialLink &link, QString *message) const;
    // The operator's message when the port could not be opened.
    static QString cannotOpenText(const QString &cannotOpen, const QString &error);
};
