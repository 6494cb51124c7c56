#pragma once

#include <QString>

// Qt's own texts (file dialogs, message box buttons) in the language of the
// chosen language file: Qt's shipped translations for Traditional and
// Simplified Chinese, none (English) for any other language. Looked up in the
// folder "translations" beside the program, then where Qt keeps them.
// Returns the locale name loaded ("zh_TW", "zh_CN"), empty when none.
QString ApplyQtTranslations(const QString &languageName);
