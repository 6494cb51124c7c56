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
};
