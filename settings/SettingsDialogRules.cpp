/*
 * Window-free helpers for the general settings dialog: flag words packed and unpacked bit by bit,
 * file-mask checks, and the language list read from a folder's file names.
 */
#include "SettingsDialogRules.h"

#include <QDir>
#include <QFileInfo>

bool UnpackBits(const QString &text, int n, bool *flags)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok, 10);
    if (!ok) return false;
    // The cast makes a negative word's two's-complement bits count, so "-1" sets every flag.
    for (int i = 0; i <= n; ++i)
        flags[i] = (static_cast<quint32>(value) >> i) & 1u;
    return true;
}

namespace GeneralRules {

CheckFlags unpackCheck(const QString &text)
{
    bool bits[8] = {false, false, false, false, false, false, false, false};
    // The result is ignored on purpose: on bad text the bits stay false, so every flag is clear.
    UnpackBits(text, 7, bits);
    CheckFlags flags{};
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = bits[i];
    return flags;
}

int packCheck(const CheckFlags &flags)
{
    int sum = 0;
    // Flag i adds 2^i, so flags 0 and 2 set give 5.
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) sum += 1 << i;
    return sum;
}

bool isMaskCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

QString maskFromExtension(const QString &extension)
{
    return QStringLiteral("*.") + extension;
}

bool containsMask(const QStringList &masks, const QString &mask)
{
    return masks.contains(mask, Qt::CaseInsensitive);
}

QStringList languageNames(const QString &folder)
{
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isHidden() || entry.isDir()) continue;
        // The name is cut at the first dot, so "zh.TW.ini" gives "zh", and a second file with that
        // stem adds nothing.
        const QString name = entry.fileName().section(QLatin1Char('.'), 0, 0);
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    return names;
}

} // namespace GeneralRules
