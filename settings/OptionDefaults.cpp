/*
 * Builds the first-run values of Option.ini from an OptionEnvironment: section value lists, one
 * port setting line, and one geometry text per [WindowsSize] slot 0 to 4, scaled from the work
 * area's right and bottom edges. Each slot's generator yields as many integers as
 * windowsSizeFieldCount gives that slot (11, 2, 12, 2, 4).
 */
#include "OptionDefaults.h"

#include "CommaText.h"
#include "Platform.h"

OptionEnvironment OptionEnvironment::fromPlatform(const QRect &workArea)
{
    OptionEnvironment env;
    env.workArea = workArea;
    env.languageId = Platform::userDefaultLanguageId();
    env.rootPath = Platform::defaultRootPath();
    env.ncFolder = Platform::defaultNcFolder();
    env.serialPort = Platform::defaultSerialPort();
    return env;
}

namespace OptionDefaults {

bool ParseGeometry(const QString &text, QList<int> *values)
{
    // Clearing first means that on a non-integer item `values` holds only the items before it, and
    // the caller gets false.
    values->clear();
    for (const QString &item : CommaTextSplit(text)) {
        bool ok = false;
        const int value = item.toInt(&ok, 10);
        if (!ok) return false;
        values->append(value);
    }
    return true;
}

QString languageName(int languageId)
{
    // Every other identifier, including the default 1033, falls back to English.
    if (languageId == 1028) return QStringLiteral("繁體中文");
    if (languageId == 2052) return QStringLiteral("简体中文");
    return QStringLiteral("English");
}

QStringList mainValues(const OptionEnvironment &env)
{
    return {env.rootPath, QStringLiteral("*.nc,*.cnc,*.txt,*.dat,*.tap,*.*"), QStringLiteral("*.nc"),
            QStringLiteral("12")};
}

QString mainWindowsSize(const OptionEnvironment &env)
{
    // Dividing before multiplying truncates: with edges 1920 and 1040, w = 192*8 = 1536 and h =
    // 104*8 = 832, then 459, 332, 612 and 459, then five fixed items, 11 fields in all.
    const int w = env.right() / 10 * 8;
    const int h = env.bottom() / 10 * 8;
    QStringList v{QString::number(w),          QString::number(h),          QString::number(w / 10 * 3),
                  QString::number(h / 10 * 4), QString::number(w / 10 * 4), QString::number(w / 10 * 3)};
    for (int i = 0; i < 5; ++i)
        v << QStringLiteral("81");
    return v.join(QLatin1Char(','));
}

QStringList generalValues(const OptionEnvironment &env)
{
    // Only the NC folder goes through CommaTextJoin, so a path holding a blank or comma is written
    // quoted as one item.
    return {QStringLiteral("0"),
            languageName(env.languageId),
            QString(),
            QStringLiteral("16"),
            QString(),
            QStringLiteral("9997"),
            QStringLiteral("9999"),
            QStringLiteral("P"),
            QStringLiteral("F"),
            CommaTextJoin({env.ncFolder}),
            QStringLiteral("F01")};
}

QString generalWindowsSize()
{
    return QStringLiteral("600,550");
}

QString portSetting(const OptionEnvironment &env)
{
    // One line of ten comma-text items; the port and the NC folder are quoted when they hold a
    // blank or comma.
    return CommaTextJoin({QStringLiteral("NewName"), env.serialPort, QStringLiteral("9600"),
                          QStringLiteral("None"), QStringLiteral("8"), QStringLiteral("1"),
                          QStringLiteral("None"), env.ncFolder, QStringLiteral("*.nc"),
                          QStringLiteral("None")});
}

QString transferWindowsSize(const OptionEnvironment &env)
{
    // Two sizes plus ten fixed items make the 12 fields of slot 2.
    QStringList v{QString::number(env.right() / 10 * 6), QString::number(env.bottom() / 10 * 5)};
    for (int i = 0; i < 10; ++i)
        v << QStringLiteral("81");
    return v.join(QLatin1Char(','));
}

QString editorColorList()
{
    return QStringLiteral(
        "clBlack,clBlack,clMaroon,clMaroon,clGreen,clGreen,clOlive,clOlive,clNavy,clNavy,"
        "clPurple,clPurple,clTeal,clTeal,clGray,clGray,clSilver,clSilver,clRed,clRed,clLime,"
        "clLime,clYellow,clYellow,clBlue,clBlue");
}

QStringList editorValues()
{
    return {QStringLiteral("12"), QStringLiteral("7"), editorColorList()};
}

QString editorWindowsSize(const OptionEnvironment &env)
{
    return QString::number(env.right() / 10 * 4) + QLatin1Char(',') + QString::number(env.bottom() / 10 * 6);
}

QString autoModeWindowsSize(const OptionEnvironment &env)
{
    const int w = env.right() / 10 * 5;
    const int h = env.bottom() / 10 * 6;
    // With right 1920 and bottom 1040: w = 960 and h = 624, giving "960,624,312,480".
    return QStringLiteral("%1,%2,%3,%4").arg(w).arg(h).arg(h / 2).arg(w / 2);
}

int windowsSizeFieldCount(int slot)
{
    switch (slot) {
    case 0:
        return 11;
    case 1:
        return 2;
    case 2:
        return 12;
    case 3:
        return 2;
    case 4:
        return 4;
    // An unknown slot has 0 fields, matching the empty text windowsSize returns for it.
    default:
        return 0;
    }
}

QString windowsSize(const OptionEnvironment &env, int slot)
{
    switch (slot) {
    case 0:
        return mainWindowsSize(env);
    case 1:
        return generalWindowsSize();
    case 2:
        return transferWindowsSize(env);
    case 3:
        return editorWindowsSize(env);
    case 4:
        return autoModeWindowsSize(env);
    default:
        return QString();
    }
}

} // namespace OptionDefaults
