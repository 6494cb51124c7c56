/*
 * Installs Qt's own translations for a language name, replacing whatever an earlier call
 * installed. Translators are kept in a static list so the next call can remove them first. For
 * each of two module prefixes, the first folder that loads one wins.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

QString ApplyQtTranslations(const QString &languageName)
{
    static std::vector<std::unique_ptr<QTranslator>> installed;
    // Removal comes first, so choosing any other language leaves no Qt translation installed.
    for (const auto &t : installed)
        QCoreApplication::removeTranslator(t.get());
    installed.clear();

    QString locale;
    if (languageName == QStringLiteral("繁體中文"))
        locale = QStringLiteral("zh_TW");
    else if (languageName == QStringLiteral("简体中文"))
        locale = QStringLiteral("zh_CN");
    if (locale.isEmpty()) return QString();

    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    bool any = false;
    for (const char *module : {"qtbase_", "qt_"}) {
        for (const QString &folder : folders) {
            auto translator = std::make_unique<QTranslator>();
            // For zh_TW, this tries qtbase_zh_TW beside the program, then in Qt's translations
            // path.
            if (!translator->load(QLatin1String(module) + locale, folder)) continue;
            QCoreApplication::installTranslator(translator.get());
            installed.push_back(std::move(translator));
            any = true;
            break;
        }
    }
    return any ? locale : QString();
}
