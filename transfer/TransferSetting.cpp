/*
 * Builds a TransferSetting from a port setting's text: it splits the fields, derives the line
 * parameters or the text saying why they are refused, and reads the flow mode. Both open and
 * openAsync refuse before they touch the link when no parameters were derived.
 */
#include "TransferSetting.h"

#include "SerialLink.h"

TransferSetting TransferSetting::fromText(const QString &text)
{
    TransferSetting s;
    s.Port = SplitPortSetting(text);
    s.Params = ParametersFromPortSetting(s.Port, &s.Error);
    // A flow text that is not recognised gives mode 0.
    s.FlowControl = FlowFromText(s.Port.at(PortFlow)).value_or(0);
    return s;
}

QString TransferSetting::title(const QString &caption) const
{
    return Port.at(PortName) + QStringLiteral("-") + caption;
}

QString TransferSetting::parameterLine(const QString &label, const QString &flow) const
{
    // Takes the five fields that start at PortPort, joined by commas.
    return label + QStringLiteral(":") + Port.mid(PortPort, 5).join(QLatin1Char(',')) + QLatin1Char(' ') +
           flow + QLatin1Char(':') + Port.at(PortFlow);
}

bool TransferSetting::open(SerialLink &link, const QString &cannotOpen, QString *message) const
{
    if (!Params) {
        *message = Error;
        return false;
    }
    QString error;
    if (link.open(*Params, &error)) return true;
    *message = cannotOpenText(cannotOpen, error);
    return false;
}

bool TransferSetting::openAsync(SerialLink &link, QString *message) const
{
    if (!Params) {
        *message = Error;
        return false;
    }
    link.openAsync(*Params);
    return true;
}

QString TransferSetting::cannotOpenText(const QString &cannotOpen, const QString &error)
{
    return cannotOpen + QStringLiteral("\n") + error;
}
