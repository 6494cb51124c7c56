#pragma once

#include "TransferTestSupport.h"
#include "UnitComPortFunction.h"
#include "UnitOption.h"

#include <QRect>

// Option.ini in `folder` as the option store writes it, with these port
// settings, all four auto-mode check boxes on and `folder` as the path
// table; its bytes (for corvel-cli serve).
inline QByteArray serveOptionFile(const QString &folder, const QList<QStringList> &settings)
{
    TOption option(folder + '/', folder + '/', OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768)));
    option.getOptionList(TOption::General)[0] = QStringLiteral("240");
    option.getOptionList(TOption::General)[9] = folder; // the path table: a folder that is there
    QStringList lines;
    for (const QStringList &s : settings)
        lines << JoinPortSetting(s);
    option.setOptionList(TOption::Transfer, lines);
    return option.SaveOption() ? readFile(option.optionFilePath()) : QByteArray();
}
