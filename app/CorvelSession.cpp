/*
 * Builds the workstation session. CorvelSession loads the option store, keeps a copy of a damaged
 * Option.ini, adds demo port settings for this run only, and creates the main window with its
 * dialogs, which the main window owns as children. CorvelApplication turns exceptions that escape
 * event delivery into message boxes, in the words of the language list the session points it at
 * while the option store lives. Save conflicts with another program's edits go to a message box,
 * or to standard error once closeAsOperator has begun the close.
 */
#include "CorvelSession.h"

#include "CommaText.h"
#include "LanguageText.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "UnitAbout.h"
#include "UnitColorDialogs.h"
#include "UnitFunction.h"
#include "UnitGeneralSettings.h"
#include "UnitMain.h"
#include "UnitOption.h"
#include "UnitTransferSettings.h"
#include "UnitViewer.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <exception>

CorvelApplication::CorvelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Corvel"));
}

// Points into the option store's [Main] language list; null before a session exists and after it
// ends, when the report uses its built-in words.
const QStringList *CorvelApplication::Language = nullptr;

void CorvelApplication::setLanguage(const QStringList *mainLines)
{
    Language = mainLines;
}

// An exception thrown while an event is delivered stops here. A critical box shows its text, or a
// general sentence for a non-standard exception. False is returned as if the event went unhandled,
// and the event loop keeps running.
bool CorvelApplication::notify(QObject *receiver, QEvent *event)
{
    // Kept local so the reference below is valid when no language is set; an empty list makes
    // LanguageText give the built-in caption and text.
    const QStringList none;
    const QStringList &lines = Language ? *Language : none;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        QMessageBox::critical(activeWindow(), LanguageText(lines, 40, QStringLiteral("error")),
                              QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), LanguageText(lines, 40, QStringLiteral("error")),
                              LanguageText(lines, 43, QStringLiteral("An unexpected error occurred.")));
    }
    return false;
}

CorvelSession::CorvelSession(const Options &options)
{
    const OptionEnvironment env = OptionEnvironment::fromPlatform(Platform::workArea());
    // When repairs were made and keeping the damaged copy fails without a reason, CopyProblem
    // becomes "?", so a failed copy never leaves it empty; repairMessage then leaves out the
    // promise to write on close.
    Option = std::make_unique<TOption>(GetExeFolder(), Platform::languageFolder(), env);
    // A damaged file is kept as it was before anything is written over it.
    if (!Option->repairs().isEmpty() && !Option->keepDamagedCopy(&CopyProblem) && CopyProblem.isEmpty())
        CopyProblem = QStringLiteral("?");
    // Both demo settings share one folder: the one given, otherwise the work area's NC folder.
    const QString demoFolder = options.demoFolder.isEmpty() ? env.ncFolder : options.demoFolder;
    // Each demo setting is ten comma-joined fields, added for this run only; the two differ in
    // name, port, the seventh field (Xon/Xoff against None) and the last (None against Wireless).
    if (!options.demoPort.isEmpty())
        Option->addTransientPortSetting(CommaTextJoin(
            {QStringLiteral("Demo"), options.demoPort, QStringLiteral("9600"), QStringLiteral("None"),
             QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("Xon/Xoff"), demoFolder,
             QStringLiteral("*.nc"), QStringLiteral("None")}));
    if (!options.demoAutoPort.isEmpty())
        Option->addTransientPortSetting(CommaTextJoin(
            {QStringLiteral("Auto Demo"), options.demoAutoPort, QStringLiteral("9600"),
             QStringLiteral("None"), QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("None"),
             demoFolder, QStringLiteral("*.nc"), QStringLiteral("Wireless")}));
    // A demo opens on its folder of sample programs.
    if (!options.demoFolder.isEmpty()) Option->getOptionList(TOption::Main)[0] = options.demoFolder;
    // Set before any window exists; the pointer stays valid because Option is destroyed only after
    // the windows and after the destructor clears it.
    CorvelApplication::setLanguage(&Option->getLanguageList(TOption::LangMain));
    Main = new TF_Main(Option.get());
    // Closing the main window, as closeAsOperator does, must not delete it: the session still
    // holds it and deletes it in its destructor.
    Main->setAttribute(Qt::WA_DeleteOnClose, false);
    // The dialogs are children of the main window and go when it is deleted.
    General = new TGeneralSettings(Option.get(), Main);
    Transfer = new TTransferSettings(Option.get(), Main);
    About = new TAbout(Main);
    Main->setDialogs(General, Transfer, About);
    Main->setEditorDialogs(new TViewer(Option.get(), Main), new TColorDialogs(Option.get(), Main));
    QObject::connect(Main, &TF_Main::optionSaved, Main, [this](bool ok) { optionSaved(ok); });
}

CorvelSession::~CorvelSession()
{
    // Cleared while Option still lives; Main is deleted in this body, before the Option member is
    // destroyed, so no window outlives the option store.
    CorvelApplication::setLanguage(nullptr);
    delete Main; // the dialogs are its children
}

namespace {
// A value as a message shows it: "(none)" for an empty one, long ones cut in the middle.
QString shownValue(const QString &value, const QStringList &lines)
{
    constexpr int Most = 60;
    if (value.isEmpty()) return LanguageText(lines, 93, QStringLiteral("(無)"));
    if (value.size() <= Most) return value;
    // Cut to exactly Most characters: a 100-character value keeps its first 30 and its last 27
    // around the three dots.
    return value.left(Most / 2) + QStringLiteral("...") + value.right(Most / 2 - 3);
}

// The line of a section: its key, or the window slot of [WindowsSize].
QString itemName(const OptionRepair &r, const QStringList &lines)
{
    // An item with a key, or without a window slot, is named by its key (possibly empty);
    // otherwise by its window counted from 1, so slot 0 reads "視窗 1".
    if (!r.key.isEmpty() || r.slot < 0) return r.key;
    return LanguageText(lines, 94, QStringLiteral("視窗 %1")).arg(r.slot + 1);
}
} // namespace

// A heading, one "- " line per repair, a blank line, then where the damaged file was kept or why
// it could not be; the closing request is left out when the file was unreadable or the copy
// failed, since nothing is written on close then.
QString CorvelSession::repairMessage(const QList<OptionRepair> &repairs, const QString &copy,
                                     const QString &copyProblem, const QStringList &lines)
{
    QStringList text{LanguageText(lines, 80, QStringLiteral("Option.ini 已損壞,只修復了損壞的部分:"))};
    for (const OptionRepair &r : repairs) {
        QString item;
        switch (r.kind) {
        case OptionRepair::HeaderMissing:
            item = LanguageText(lines, 81,
                                QStringLiteral("%1:區段標題不見了;在檔案中找到並保留了它的 %2 行。"))
                       .arg(r.section)
                       .arg(r.kept);
            break;
        case OptionRepair::LineMissing:
            item = LanguageText(lines, 82, QStringLiteral("%1 %2 不見了,改用初次使用的值「%3」。"))
                       .arg(r.section, itemName(r, lines), shownValue(r.value, lines));
            break;
        case OptionRepair::ValueInvalid:
            item = LanguageText(lines, 83,
                                QStringLiteral("第 %1 行:%2 %3 的「%4」無效,改用初次使用的值「%5」。"))
                       .arg(QString::number(r.fileLine), r.section, itemName(r, lines),
                            shownValue(r.found, lines), shownValue(r.value, lines));
            break;
        case OptionRepair::SectionMissing:
            item = LanguageText(lines, 84, QStringLiteral("%1 整個不見了,改用初次使用的設定。")).arg(r.section);
            break;
        case OptionRepair::HeaderOutOfPlace:
            // Here %1 is the file line, %2 the stray header found and %3 the section, though the
            // text names the section first.
            item = LanguageText(lines, 85, QStringLiteral("第 %1 行:%3 中多出的區段標題 %2 已略去。"))
                       .arg(QString::number(r.fileLine), r.found, r.section);
            break;
        case OptionRepair::EndMissing:
            item = LanguageText(lines, 86, QStringLiteral("[End] 不見了:檔案可能被截斷了。"));
            break;
        case OptionRepair::Unreadable:
            item = LanguageText(lines, 87,
                                QStringLiteral("無法讀取檔案(%1);所有設定都改用初次使用的值,關閉時不會寫回。"))
                       .arg(r.found);
            break;
        }
        text << QStringLiteral("- ") + item;
    }
    text << QString();
    // With both copy and copyProblem empty, neither line appears and the request to check the
    // settings still follows.
    if (!copy.isEmpty())
        text << LanguageText(lines, 88, QStringLiteral("損壞的檔案保留為 %1。")).arg(QDir::toNativeSeparators(copy));
    else if (!copyProblem.isEmpty())
        text << LanguageText(lines, 89, QStringLiteral("損壞的檔案無法保留(%1);關閉時不會寫入 Option.ini。"))
                    .arg(copyProblem);
    // Only the first repair is looked at for an unreadable file.
    const bool unreadable = !repairs.isEmpty() && repairs.first().kind == OptionRepair::Unreadable;
    if (!unreadable && copyProblem.isEmpty())
        text << LanguageText(lines, 90, QStringLiteral("請檢查設定;關閉 Corvel 時會寫入修復後的檔案。"));
    return text.join(QLatin1Char('\n'));
}

// One "- " line per conflict with the file's kept value and Corvel's dropped one; a slot of 0 or
// more is named as a window counted from 1, otherwise by its item.
QString CorvelSession::conflictMessage(const QList<OptionConflict> &conflicts, const QStringList &lines)
{
    QStringList text{LanguageText(
        lines, 91,
        QStringLiteral("Corvel 執行期間,另一個程式修改了 Option.ini。兩邊的修改都已保留;以下設定兩邊都改了,"
                       "保留了檔案中的值:"))};
    for (const OptionConflict &c : conflicts)
        text << QStringLiteral("- ") +
                    LanguageText(lines, 92, QStringLiteral("%1 %2:保留「%3」,Corvel 的「%4」沒有寫入。"))
                        .arg(c.section,
                             c.slot >= 0 ? LanguageText(lines, 94, QStringLiteral("視窗 %1")).arg(c.slot + 1) : c.item,
                             shownValue(c.kept, lines), shownValue(c.dropped, lines));
    return text.join(QLatin1Char('\n'));
}

void CorvelSession::show()
{
    // Shown first so the report has a visible parent; open() does not block, and the box deletes
    // itself when closed.
    Main->show();
    const QList<OptionRepair> &repairs = Option->repairs();
    if (!repairs.isEmpty()) {
        const QStringList &lines = Option->getLanguageList(TOption::LangMain);
        auto *box = new QMessageBox(QMessageBox::Warning, LanguageText(lines, 39, QStringLiteral("message")),
                                    repairMessage(repairs, Option->damagedCopyPath(), CopyProblem, lines),
                                    QMessageBox::Ok, Main);
        box->setObjectName(QStringLiteral("RepairMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void CorvelSession::optionSaved(bool ok)
{
    // Nothing is said when the save failed or nothing conflicted.
    if (!ok || Option->saveConflicts().isEmpty()) return;
    const QStringList &lines = Option->getLanguageList(TOption::LangMain);
    const QString text = conflictMessage(Option->saveConflicts(), lines);
    if (ClosedBySystem) {
        std::fprintf(stderr, "Corvel: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Information, LanguageText(lines, 39, QStringLiteral("message")), text,
                    QMessageBox::Ok, Main);
    box.setObjectName(QStringLiteral("OptionConflictMessage"));
    box.exec();
}

// Set first so any save made while the windows close reports to standard error instead of a box.
void CorvelSession::closeAsOperator()
{
    ClosedBySystem = true;
    // Close modal dialogs first (each hands its values back as its close box would).
    for (int guard = 0; guard < 16; ++guard) {
        // At most 16 rounds, so a modal widget that will not close cannot keep the loop going;
        // each round closes whichever modal is now on top.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) break;
        modal->close();
    }
    // Closes without deleting, as deletion on close was turned off in the constructor.
    Main->close();
}
