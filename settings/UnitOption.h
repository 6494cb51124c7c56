#pragma once

#include "OptionDefaults.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// One thing Option.ini lacked or held wrong when it was read, and what took
// its place. Only that item is repaired; the rest of the file is kept.
struct OptionRepair
{
    enum Kind
    {
        HeaderMissing,    // the section header is missing; `kept` of its lines were found and kept
        LineMissing,      // a fixed line is missing: `value` (its first-run value) takes its place
        ValueInvalid,     // the line holds `found`, no valid value: `value` takes its place
        SectionMissing,   // a section of free lines is missing, none found: first-run lines
        HeaderOutOfPlace, // a section header among another section's lines: left out
        EndMissing,       // no [End]: the file may have been cut short
        Unreadable,       // the file cannot be read (`found`: why): first-run values throughout
    };
    Kind kind = LineMissing;
    QString section;  // "[General]"
    QString key;      // "Check=" for a fixed line, else empty
    int slot = -1;    // position in the section's list (fixed line, window slot), -1 for none
    int fileLine = 0; // line of the file (from 1), 0 when the file has none
    QString found;    // what the file held there
    QString value;    // the value that takes its place
    int kept = 0;     // HeaderMissing: the section's lines found elsewhere and kept

    // In English, naming the line, for the command line and logs.
    QString describe() const;
};

// A setting that Corvel and another program both changed in Option.ini while
// Corvel ran, each to its own value: the file's value is kept.
struct OptionConflict
{
    QString section; // "[General]"
    QString item;    // "PathList=", a port setting's name, "line 2" of [WindowsSize]
    QString kept;    // the file's value (empty when the file removed the item)
    QString dropped; // Corvel's value, not written (empty when Corvel removed it)
    int slot = -1;   // [WindowsSize]: the window slot
};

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
    // Writes what Corvel changed since the file was read, and nothing when
    // nothing changed. When the file changed on disk meanwhile, the two are
    // merged item by item (see saveConflicts()). A damaged file is kept as a
    // copy first (keepDamagedCopy()); one that could not be read is never
    // written over. False with the reason when nothing could be written.
    bool SaveOption(QString *error = nullptr);
    void LoadDefault();
    void LoadLanguage();
    // The same from the lines of a file already read; a save writes them whole.
    void LoadOptionLines(const QStringList &lines);
    void LoadLanguageLines(const QStringList &lines);

    QString optionFilePath() const;
    QString languageFilePath() const;
    const OptionEnvironment &environment() const { return Env; }

    // Sections of Option.ini that were missing or damaged and took their
    // first-run values ("[Main]", "[WindowsSize]" ...), in file order.
    QStringList repairedSections() const { return Repaired; }
    // What was repaired, item by item, in file order.
    const QList<OptionRepair> &repairs() const { return Repairs; }
    // Keeps the damaged file as read beside it ("Option.ini.damaged-DATE"),
    // unless a copy with the same bytes is there already; its path then is
    // damagedCopyPath(). Nothing to do for a sound file.
    bool keepDamagedCopy(QString *error = nullptr);
    QString damagedCopyPath() const { return DamagedCopy; }
    // The items the last SaveOption() found changed both by Corvel and, to
    // another value, in the file: the file's values were kept.
    const QList<OptionConflict> &saveConflicts() const { return Conflicts; }
    // The last SaveOption() wrote the file (false: it held all there was).
    bool saveWrote() const { return Wrote; }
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

    using Lists = std::array<QStringList, OptionCount>;
    // Reads the lines of an Option.ini; what is damaged takes its first-run
    // value and is listed in `repairs`.
    // `fileLines` (optional): the line of the file (from 1) each item was read
    // from, 0 for an item that took its first-run value.
    static Lists parseLines(const QStringList &lines, const OptionEnvironment &env,
                            QList<OptionRepair> *repairs,
                            std::array<QList<int>, OptionCount> *fileLines = nullptr);
    // The line of the file (from 1) that item `index` of option list `list`
    // was read from; 0 when it was not read from the file.
    int fileLine(int list, int index) const;
    // The bytes of the file as the store writes it.
    static QByteArray fileBytes(const Lists &lists);

private:
    enum class Origin
    {
        Defaults, // first start: no file was there
        File,     // read from the file (bytes in ReadBytes)
        Lines,    // given as lines: a save writes them whole
        Unreadable
    };
    void loadParsed(const QStringList &lines);
    Lists savedLists() const;
    bool keepCopy(const QByteArray &bytes, QString *path, QString *error) const;

    QString Folder;
    QString LanguageFolder;
    OptionEnvironment Env;
    std::array<QStringList, OptionCount> Options;
    std::array<QStringList, LanguageCount> Language;
    QStringList Repaired;
    QList<OptionRepair> Repairs;
    QString LanguageProblem;
    QStringList Transient;
    bool FirstStart = false;
    // The file as read (or last written), to tell what changed since.
    Origin ReadOrigin = Origin::Defaults;
    QByteArray ReadBytes;
    Lists ReadLists;
    std::array<QList<int>, OptionCount> ReadFileLines;
    QString DamagedCopy;
    QList<OptionConflict> Conflicts;
    bool Wrote = false;
};
