#include "LoadProblemText.h"

#include "LanguageText.h"

// Chooses the message for a load by its status, each from its language line or the built-in text,
// with the shown name filled in. Ok and Cancelled give empty text.
QString LoadProblemText(const QStringList &language, const EditorDocument::LoadResult &result,
                        const QString &shown)
{
    const auto text = [&language](int position, const char16_t *builtIn) {
        return LanguageText(language, position, QString::fromUtf16(builtIn));
    };
    switch (result.status) {
    case EditorDocument::LoadStatus::Ok:
    case EditorDocument::LoadStatus::Cancelled:
        break;
    case EditorDocument::LoadStatus::Missing:
        return text(17, u"找不到檔案 %1,它可能已被移動或刪除。").arg(shown);
    case EditorDocument::LoadStatus::NotReadable:
        // The reader's own error text follows on a line of its own.
        return text(14, u"無法讀取檔案 %1:").arg(shown) + QLatin1Char('\n') + result.error;
    case EditorDocument::LoadStatus::NotText:
        return text(15, u"%1 不是文字檔(含有 NUL 字元),無法編輯。").arg(shown);
    case EditorDocument::LoadStatus::TooLarge:
        return text(16, u"%1 太大,編輯器最多開啟 %2 MB 的檔案。")
            .arg(shown, QString::number(EditorDocument::MaxFileSize / (1024 * 1024)));
    }
    return QString();
}
