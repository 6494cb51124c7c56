#include "UnitOption.h"

#include "CommaText.h"
#include "TextFile.h"

#include <QFileInfo>

namespace {
QStringList empty;

// Position of a header line (whole line, letter case ignored), -1 when absent.
int findHeader(const QStringList &lines, const QString &header)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).compare(header, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool isKnownHeader(const QString &line, const QStringList &headers)
{
    for (const QString &h : headers)
        if (line.compare(h, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool isDecimal(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

bool isGeometry(const QString &text, int fields)
{
    QList<int> values;
    return OptionDefaults::ParseGeometry(text, &values) && values.size() >= fields;
}
} // namespace

const QStringList &TOption::sectionHeaders()
{
    static const QStringList h{QStringLiteral("[Main]"),        QStringLiteral("[General]"),
                               QStringLiteral("[Transfer]"),    QStringLiteral("[Editor]"),
                               QStringLiteral("[WindowsSize]"), QStringLiteral("[End]")};
    return h;
}

const QStringList &TOption::languageHeaders()
{
    static const QStringList h{QStringLiteral("[Main]"),        QStringLiteral("[General]"),
                               QStringLiteral("[Transfer]"),    QStringLiteral("[TransferFile]"),
                               QStringLiteral("[ReceiveFile]"), QStringLiteral("[AutoMode]"),
                               QStringLiteral("[Viewer]"),      QStringLiteral("[Editor]"),
                               QStringLiteral("[About]"),       QStringLiteral("[End]")};
    return h;
}

const QStringList &TOption::keys(int i)
{
    static const QStringList mainKeys{QStringLiteral("Path="), QStringLiteral("ExtList="),
                                      QStringLiteral("Ext="), QStringLiteral("Font=")};
    static const QStringList generalKeys{
        QStringLiteral("Check="),    QStringLiteral("Language="),  QStringLiteral("Editor="),
        QStringLiteral("Source="),   QStringLiteral("Viewer="),    QStringLiteral("FileSave="),
        QStringLiteral("ATRead="),   QStringLiteral("ATPath="),    QStringLiteral("ATFolder="),
        QStringLiteral("PathList="), QStringLiteral("FolderList=")};
    static const QStringList editorKeys{QStringLiteral("Size="), QStringLiteral("Style="),
                                        QStringLiteral("Color=")};
    switch (i) {
    case Main:
        return mainKeys;
    case General:
        return generalKeys;
    case Editor:
        return editorKeys;
    default:
        return empty;
    }
}

TOption::TOption(const QString &folder, const QString &languageFolder, const OptionEnvironment &env)
    : Folder(folder), LanguageFolder(languageFolder), Env(env)
{
    FirstStart = !QFileInfo::exists(optionFilePath());
    if (FirstStart)
        LoadDefault();
    else
        LoadOption();
    LoadLanguage();
}

QString TOption::optionFilePath() const
{
    return Folder + QStringLiteral("Option.ini");
}

QStringList &TOption::getOptionList(int i)
{
    Q_ASSERT(i >= 0 && i < OptionCount);
    return Options[static_cast<size_t>(i)];
}

void TOption::setOptionList(int i, const QStringList &lines)
{
    Options[static_cast<size_t>(i)] = lines;
}

QStringList TOption::getPortSetting(int i) const
{
    const QStringList &list = Options[Transfer];
    if (i < 0 || i >= list.size()) return QStringList();
    return CommaTextSplit(list.at(i));
}

QString TOption::getWindowsSize(int i) const
{
    const QStringList &list = Options[WindowsSize];
    if (i < 0 || i >= list.size()) return OptionDefaults::windowsSize(Env, i);
    return list.at(i);
}

void TOption::setWindowsSize(int i, const QString &text)
{
    QStringList &list = Options[WindowsSize];
    while (list.size() <= i)
        list << OptionDefaults::windowsSize(Env, list.size());
    list[i] = text;
}

QStringList &TOption::getLanguageList(int i)
{
    Q_ASSERT(i >= 0 && i < LanguageCount);
    return Language[static_cast<size_t>(i)];
}

void TOption::repair(const QString &section)
{
    if (!Repaired.contains(section)) Repaired << section;
}

void TOption::LoadDefault()
{
    for (QStringList &l : Options)
        l.clear();
    Options[Main] = OptionDefaults::mainValues(Env);
    Options[General] = OptionDefaults::generalValues(Env);
    Options[Transfer] = {OptionDefaults::portSetting(Env)};
    Options[Editor] = OptionDefaults::editorValues();
    for (int slot = 0; slot < 5; ++slot)
        Options[WindowsSize] << OptionDefaults::windowsSize(Env, slot);
}

void TOption::LoadOption()
{
    QStringList lines;
    if (!TextFile::readLines(optionFilePath(), &lines)) {
        LoadDefault();
        Repaired = QStringList(sectionHeaders().mid(0, 5));
        return;
    }
    LoadOptionLines(lines);
}

void TOption::LoadOptionLines(const QStringList &lines)
{
    for (QStringList &l : Options)
        l.clear();
    Repaired.clear();
    const QStringList &headers = sectionHeaders();

    // Fixed lines by position after the header; the key's length is cut off.
    auto readFixed = [&](int list, const QStringList &defaults, auto valid) {
        const QString &header = headers.at(list);
        const QStringList &k = keys(list);
        const int h = findHeader(lines, header);
        QStringList &out = Options[static_cast<size_t>(list)];
        for (int i = 0; i < k.size(); ++i) {
            const int at = h + 1 + i;
            if (h < 0 || at >= lines.size() || isKnownHeader(lines.at(at), headers)) {
                out << defaults.at(i);
                repair(header);
                continue;
            }
            const QString value = lines.at(at).mid(k.at(i).size());
            if (!valid(i, value)) {
                out << defaults.at(i);
                repair(header);
                continue;
            }
            out << value;
        }
    };
    // Lines of a free section: up to the expected next header, else the next known one.
    auto readFree = [&](int list, const QString &endHeader) -> bool {
        const int s = findHeader(lines, headers.at(list));
        if (s < 0) return false;
        int e = findHeader(lines, endHeader);
        if (e <= s) {
            e = lines.size();
            for (int i = s + 1; i < lines.size(); ++i)
                if (isKnownHeader(lines.at(i), headers)) {
                    e = i;
                    break;
                }
        }
        // A header inside (a damaged file) is no value: kept, it would be
        // read as that section's start the next time.
        for (int i = s + 1; i < e; ++i)
            if (!isKnownHeader(lines.at(i), headers)) Options[static_cast<size_t>(list)] << lines.at(i);
        return true;
    };

    readFixed(Main, OptionDefaults::mainValues(Env),
              [](int i, const QString &v) { return i != 3 || isDecimal(v); });
    readFixed(General, OptionDefaults::generalValues(Env),
              [](int i, const QString &v) { return (i != 0 && i != 3) || isDecimal(v); });
    if (!readFree(Transfer, QStringLiteral("[Editor]"))) {
        Options[Transfer] = {OptionDefaults::portSetting(Env)};
        repair(headers.at(Transfer));
    }
    readFixed(Editor, OptionDefaults::editorValues(),
              [](int i, const QString &v) { return i == 2 || isDecimal(v); });
    if (!readFree(WindowsSize, QStringLiteral("[End]"))) repair(headers.at(WindowsSize));
    QStringList &sizes = Options[WindowsSize];
    for (int slot = 0; slot < 5; ++slot) {
        if (slot >= sizes.size()) {
            sizes << OptionDefaults::windowsSize(Env, slot);
            repair(headers.at(WindowsSize));
        } else if (!isGeometry(sizes.at(slot), OptionDefaults::windowsSizeFieldCount(slot))) {
            sizes[slot] = OptionDefaults::windowsSize(Env, slot);
            repair(headers.at(WindowsSize));
        }
    }
}

bool TOption::SaveOption(QString *error)
{
    QStringList out;
    const QStringList &headers = sectionHeaders();
    auto keyed = [&](int list) {
        out << headers.at(list);
        const QStringList &k = keys(list);
        const QStringList &values = Options[static_cast<size_t>(list)];
        for (int i = 0; i < k.size(); ++i)
            out << k.at(i) + (i < values.size() ? values.at(i) : QString());
    };
    keyed(Main);
    keyed(General);
    out << headers.at(Transfer);
    // A setting for this run only stays out, also when the operator edited it,
    // as long as it keeps its name; under a new name it is the operator's own.
    QStringList transient;
    for (const QString &line : Transient)
        transient << CommaTextSplit(line).value(0);
    for (const QString &line : Options[Transfer]) {
        if (transient.removeOne(CommaTextSplit(line).value(0))) continue;
        out << line;
    }
    keyed(Editor);
    out << headers.at(WindowsSize);
    out << Options[WindowsSize];
    out << headers.at(5);
    return TextFile::writeLinesUtf8Bom(optionFilePath(), out, error);
}

void TOption::addTransientPortSetting(const QString &text)
{
    Transient << text;
    Options[Transfer] << text;
}

QString TOption::languageFilePath() const
{
    const QString name = Options[General].value(1);
    return LanguageFolder + name + QStringLiteral(".ini");
}

void TOption::LoadLanguage()
{
    for (QStringList &l : Language)
        l.clear();
    LanguageProblem.clear();
    const QString name = Options[General].value(1);
    // A language is a file name in the language folder, never a path elsewhere.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.'))) {
        LanguageProblem = QStringLiteral("The language \"%1\" is not a language file name.").arg(name);
        return;
    }
    QStringList lines;
    QString error;
    if (!TextFile::readLines(languageFilePath(), &lines, &error)) {
        LanguageProblem =
            QStringLiteral("The language file %1 cannot be read: %2").arg(languageFilePath(), error);
        return;
    }
    LoadLanguageLines(lines);
}

void TOption::LoadLanguageLines(const QStringList &lines)
{
    for (QStringList &l : Language)
        l.clear();
    LanguageProblem.clear();
    const QStringList &headers = languageHeaders();
    QStringList missing;
    for (int k = 0; k < LanguageCount; ++k) {
        const int s = findHeader(lines, headers.at(k));
        if (s < 0) {
            missing << headers.at(k);
            continue;
        }
        int e = lines.size();
        for (int i = s + 1; i < lines.size(); ++i)
            if (isKnownHeader(lines.at(i), headers)) {
                e = i;
                break;
            }
        for (int i = s + 1; i < e; ++i)
            Language[static_cast<size_t>(k)] << lines.at(i);
    }
    if (!missing.isEmpty())
        LanguageProblem = QStringLiteral("The language file %1 lacks the sections %2.")
                              .arg(languageFilePath(), missing.join(QStringLiteral(", ")));
}
