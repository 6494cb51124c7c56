#pragma once

#include "OptionDefaults.h"

#include <QString>
#include <QStringList>
#include <array>

// The option store: every section of Option.ini held as lists of lines, and the
// nine language lists of the current language file. Windows take their lines
// from here and hand edited lines back; the file is written once, when the main
// window closes.
class TOption
{
public:
    enum OptionIndex
    {
        Main = 0,
        General = 1,
        Transfer = 2,
        Editor = 3,
        WindowsSize = 4,
        OptionCount = 5
    };
    enum LanguageIndex
    {
        LangMain = 0,
        LangGeneral = 1,
        LangTransfer = 2,
        LangTransferFile = 3,
        LangReceiveFile = 4,
        LangAutoMode = 5,
        LangViewer = 6,
        LangEditor = 7,
        LangAbout = 8,
        LanguageCount = 9
    };

    // folder: where Option.ini lives; languageFolder: where "<name>.ini" language files live.
    // Reads Option.ini (or builds the first-run defaults), then loads the language.
    TOption(const QString &folder, const QString &languageFolder, const OptionEnvironment &env);

    QStringList &getOptionList(int i);
    void setOptionList(int i, const QStringList &lines);
    QStringList getPortSetting(int i) const;
    QString getWindowsSize(int i) const;
    void setWindowsSize(int i, const QString &text);
    QStringList &getLanguageList(int i);

    void LoadOption();
    bool SaveOption(QString *error = nullptr);
    void LoadDefault();
    void LoadLanguage();
    // The same from the lines of a file already read.
    void LoadOptionLines(const QStringList &lines);
    void LoadLanguageLines(const QStringList &lines);

    QString optionFilePath() const;
    QString languageFilePath() const;
    const OptionEnvironment &environment() const { return Env; }

    // Sections of Option.ini that were missing or damaged and took their
    // first-run values ("[Main]", "[WindowsSize]" ...), in file order.
    QStringList repairedSections() const { return Repaired; }
    // No Option.ini was there: every setting has its first-run value.
    bool isFirstStart() const { return FirstStart; }
    // Why the language file could not be used whole; empty when it could.
    QString languageProblem() const { return LanguageProblem; }

    // A port setting offered for this run only (the demo machine): it shows in
    // the lists but is never written to Option.ini.
    void addTransientPortSetting(const QString &text);

    static const QStringList &sectionHeaders();  // [Main] ... [WindowsSize], [End]
    static const QStringList &languageHeaders(); // [Main] ... [About], [End]
    static const QStringList &keys(int i);       // keys of [Main], [General], [Editor]

private:
    void repair(const QString &section);

    QString Folder;
    QString LanguageFolder;
    OptionEnvironment Env;
    std::array<QStringList, OptionCount> Options;
    std::array<QStringList, LanguageCount> Language;
    QStringList Repaired;
    QString LanguageProblem;
    QStringList Transient;
    bool FirstStart = false;
};
