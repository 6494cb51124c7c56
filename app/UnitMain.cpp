/*
 * Wires the menus, the library pane and the transfer launcher together, and moves option data
 * between TOption and the widgets. The constructor builds the parts and connects commands;
 * setDialogs and setEditorDialogs attach the dialogs later. On the first show, UpdateOption reads
 * the option lists, applies the language, geometry and [Main] lines, and rebuilds the port menus.
 * Settings commands run modal dialogs and then reapply what changed. Closing asks about running
 * sends, closes editors, stores the options, then closes the other top-level windows. The
 * file-library methods forward to LibraryPane.
 */
#include "UnitMain.h"

#include "CommaText.h"
#include "LanguageText.h"
#include "MainWindowState.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "QtTranslations.h"
#include "TransferLauncher.h"
#include "TransferProgress.h"
#include "UnitAbout.h"
#include "UnitColorDialogs.h"
#include "UnitCompare.h"
#include "UnitEditor.h"
#include "UnitFunction.h"
#include "UnitGeneralSettings.h"
#include "UnitOption.h"
#include "UnitTransferSettings.h"
#include "UnitTransport.h"
#include "UnitViewer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QToolButton>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from a plain static function.
static void initIcons()
{
    Q_INIT_RESOURCE(icons); // the icons live in a static library
}

TF_Main::TF_Main(TOption *option, QWidget *parent) : QMainWindow(parent), Option(option)
{
    initIcons();
    setObjectName(QStringLiteral("F_Main"));
    setWindowTitle(QStringLiteral("Corvel DNC"));
    QFont f = font();
    // A 12-point starting font; UpdateOption later applies the font box's size.
    f.setPointSize(12);
    setFont(f);
    Menus = new MainMenus(this);
    Library = new LibraryPane(Settings, this);
    setCentralWidget(Library->centralArea());
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // The launcher is owned through its QObject parent (this window); State is owned through the
    // unique_ptr. Both work on the same LibraryPane.
    Launcher = new TransferLauncher(Option, Library, Settings, this);
    State = std::make_unique<MainWindowState>(this, Library);
    Library->connectMenus(Menus);
    connectCommands();
}

TF_Main::~TF_Main() = default;

void TF_Main::connectCommands()
{
    connect(Menus->generalSettingsItem(), &QAction::triggered, this, &TF_Main::GeneralSettingsClick);
    connect(Menus->transferSettingsItem(), &QAction::triggered, this, &TF_Main::TransferSettingsClick);
    connect(Menus->setupToolItem(), &QAction::triggered, this, &TF_Main::QuenbyClick);
    connect(Menus->aboutItem(), &QAction::triggered, this, &TF_Main::NAboutClick);
    connect(Menus->generalButton(), &QToolButton::clicked, this, &TF_Main::GeneralSettingsClick);
    connect(Menus->transferButton(), &QToolButton::clicked, this, &TF_Main::TransferSettingsClick);
    connect(Menus->exitButton(), &QToolButton::clicked, this, &TF_Main::ExitClick);
    // activated fires only on a user's pick, not on setCurrentText, so restoring the [Main] lines
    // does not apply the size; UpdateOption calls FontComboBoxSelect itself.
    connect(Library->fontBox(), &QComboBox::activated, this, [this] { FontComboBoxSelect(); });
    connect(Library, &LibraryPane::editFileRequested, this, &TF_Main::editFile);
    connect(Library, &LibraryPane::compareFilesRequested, this, [this](const QString &left, const QString &right) {
        auto *compare = new TCompare(); // no owner; it deletes itself when it closes
        compare->setAttribute(Qt::WA_DeleteOnClose);
        if (Option) {
            compare->setLanguage(Option->getLanguageList(TOption::LangEditor));
            compare->setLanguageName(Option->getOptionList(TOption::General).value(1));
        }
        compare->compareFiles(left, right);
        compare->show();
    });
    connect(Library, &LibraryPane::viewPictureRequested, this, &TF_Main::viewPicture);
    connect(Library, &LibraryPane::statusMessage, this, [this](const QString &text, int timeout) {
        // An empty text clears the status bar; otherwise the timeout passes straight to
        // showMessage.
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text, timeout);
    });
}

void TF_Main::setDialogs(TGeneralSettings *general, TTransferSettings *transfer, TAbout *about)
{
    GeneralSettings = general;
    TransferSettings = transfer;
    About = about;
    // The launcher needs the transfer dialog to look up port texts; until this call, every
    // transfer command does nothing.
    Launcher->setTransferSettings(transfer);
}

void TF_Main::setEditorDialogs(TViewer *viewer, TColorDialogs *colors)
{
    Viewer = viewer;
    Colors = colors;
}

void TF_Main::editFile(const QString &path)
{
    auto *editor = new TEditor(Option, Colors); // no owner; it deletes itself when it closes
    editor->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList masks = Library->maskList();
    const QString mask = Library->mask();
    QString folder = Library->selectedFolder();
    // The editor is given the folder with a trailing '/'.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    editor->setFileName(path);
    // indexOf gives -1 when the current mask is not in the list.
    editor->setPathExt(folder, mask, static_cast<int>(masks.indexOf(mask)));
    editor->setExtList(masks);
    CurrentEditor = editor;
    editor->show();
}

void TF_Main::viewPicture(const QString &path)
{
    if (!Viewer) return;
    QString why;
    if (!Viewer->setImageFile(path, &why)) {
        const QStringList &lines = Option->getLanguageList(TOption::LangViewer);
        QMessageBox box(
            QMessageBox::Critical, LanguageText(lines, 6, QStringLiteral("錯誤")),
            LanguageText(lines, 5, QStringLiteral("無法開啟圖片 %1:")).arg(QDir::toNativeSeparators(path)) +
                QLatin1Char('\n') + why,
            QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("PictureError"));
        box.exec();
        return;
    }
    // The viewer runs modally once the image has loaded.
    Viewer->exec();
}

TEditor *TF_Main::currentEditor() const
{
    return CurrentEditor;
}

bool TF_Main::closeEditors()
{
    // Each visible editor is asked to close. The first refusal stops the loop and returns false,
    // leaving the later editors open.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *editor = qobject_cast<TEditor *>(w); editor && editor->isVisible() && !editor->close())
            return false;
    return true;
}

QStringList TF_Main::getDefault(const OptionEnvironment &env)
{
    return MainWindowState::getDefault(env);
}

QString TF_Main::getWindowsSizeDefault(const OptionEnvironment &env)
{
    return MainWindowState::getWindowsSizeDefault(env);
}

QStringList TF_Main::getOption() const
{
    return State->getOption();
}

void TF_Main::setWindowsSize(const QString &text)
{
    State->setWindowsSize(text);
}

QString TF_Main::getWindowsSize() const
{
    return State->getWindowsSize();
}

void TF_Main::unpackCheck()
{
    bool flags[5] = {false, false, false, false, false};
    if (UnpackBits(General.value(0), 4, flags))
        for (int i = 0; i < 5; ++i)
            Check[i] = flags[i];
}

void TF_Main::UpdateOption()
{
    const QStringList main = Option->getOptionList(TOption::Main);
    General = Option->getOptionList(TOption::General);
    setWindowsSize(Option->getWindowsSize(0));
    unpackCheck();
    setLanguage(Option->getLanguageList(TOption::LangMain));
    ApplyQtTranslations(General.value(1));
    if (GeneralSettings) {
        GeneralSettings->setLanguage(Option->getLanguageList(TOption::LangGeneral));
        GeneralSettings->setGeneralList(Option->getOptionList(TOption::General));
        GeneralSettings->setExtList(Library->maskList());
    }
    if (TransferSettings) TransferSettings->setPortList(Option->getOptionList(TOption::Transfer));
    // The port menus are rebuilt from the transfer dialog's port names; with no dialog they get an
    // empty list.
    MenuItemUpdate();

    State->restoreMainLines(main);
    // setCurrentText does not emit activated, so the mask and font selections are applied here
    // explicitly, after the lines are restored.
    ExtComboBoxSelect();
    FontComboBoxSelect();
    // With no stored geometry the columns fit what they show; stored widths are the operator's.
    if (Option->isFirstStart() || Option->repairedSections().contains(QStringLiteral("[WindowsSize]")))
        Library->fitColumns();
}

void TF_Main::setLanguage(const QStringList &lines)
{
    language = lines;
    const QString title = LanguageText(language, 0, QStringLiteral("Corvel DNC")) + QStringLiteral(" Ver") +
                          GetFileVersionText(QCoreApplication::applicationFilePath());
    // Clearing the display name keeps Qt from appending it to the window title.
    QApplication::setApplicationDisplayName(QString());
    setWindowTitle(title);
    Menus->setCaptions(language);
    Library->setCaptions(language);
}

void TF_Main::MenuItemUpdate()
{
    const QStringList names = TransferSettings ? TransferSettings->getPortName() : QStringList();
    // Each port item gets three handlers, for send, receive and auto mode.
    Menus->setPortSettings(
        names, [this](QAction *a) { SendFileDialog(a); }, [this](QAction *a) { ReadFileDialog(a); },
        [this](QAction *a) { AutoModeDialog(a); });
}

void TF_Main::setMenuItemData(const QStringList &names, QMenu *parent, const MenuCommand &handler)
{
    Menus->setMenuItemData(names, parent, handler);
}

void TF_Main::ToolButtonClick(QToolButton *button)
{
    Menus->ToolButtonClick(button);
}

void TF_Main::SendFileDialog(QAction *item)
{
    Launcher->SendFileDialog(item);
}

void TF_Main::ReadFileDialog(QAction *item)
{
    Launcher->ReadFileDialog(item);
}

void TF_Main::AutoModeDialog(QAction *item)
{
    Launcher->AutoModeDialog(item);
}

void TF_Main::GeneralSettingsClick()
{
    if (!GeneralSettings) return;
    // The mask is remembered before the dialog runs, because setMaskList below refills the mask
    // box.
    const QString mask = Library->mask();
    GeneralSettings->setLanguage(Option->getLanguageList(TOption::LangGeneral));
    GeneralSettings->setGeneralList(Option->getOptionList(TOption::General));
    GeneralSettings->setExtList(Library->maskList());
    GeneralSettings->exec();
    // The dialog may change the language, so the language file is reloaded and the main captions
    // and Qt texts are reapplied.
    Option->LoadLanguage();
    setLanguage(Option->getLanguageList(TOption::LangMain));
    ApplyQtTranslations(Option->getOptionList(TOption::General).value(1));
    const QStringList masks = GeneralSettings->getExtList();
    Library->setMaskList(masks);
    General = Option->getOptionList(TOption::General);
    unpackCheck();
    // The previous mask stays selected if it is still in the new list; otherwise the first entry
    // is selected.
    if (masks.contains(mask))
        Library->maskBox()->setCurrentText(mask);
    else
        Library->maskBox()->setCurrentIndex(0);
    ExtComboBoxSelect();
}

void TF_Main::TransferSettingsClick()
{
    if (!TransferSettings) return;
    // The dialog gets a fresh port list, the mask list as comma text, and its geometry from
    // [WindowsSize] slot 2.
    TransferSettings->setPortList(Option->getOptionList(TOption::Transfer));
    TransferSettings->setExtData(CommaTextJoin(Library->maskList()));
    TransferSettings->setLanguage(Option->getLanguageList(TOption::LangTransfer));
    TransferSettings->setWindowsSize(Option->getWindowsSize(2));
    TransferSettings->exec();
    // Ports may have been added, renamed or removed, so the menus are rebuilt.
    MenuItemUpdate();
}

void TF_Main::QuenbyClick()
{
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("Quenby.exe");
#else
    const QString name = QStringLiteral("Quenby");
#endif
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    // An executable beside the program is started directly; otherwise the name is handed to the
    // platform shell.
    if (QFileInfo(beside).isExecutable())
        QProcess::startDetached(beside, {});
    else
        Platform::shellOpen(name);
}

void TF_Main::NAboutClick()
{
    if (!About) return;
    About->setLanguage(Option->getLanguageList(TOption::LangAbout));
    About->exec();
}

void TF_Main::FontComboBoxSelect()
{
    const QString text = Library->fontBox()->currentText();
    bool ok = false;
    // Accepts 1 to 400 after trimming, so "12 " works. "12pt" or "0" shows the error and leaves
    // the font unchanged.
    const int size = text.trimmed().toInt(&ok, 10);
    if (!ok || size < 1 || size > 400) {
        QMessageBox::critical(
            this, LanguageText(Settings.language, 40, QStringLiteral("error")),
            LanguageText(Settings.language, 41, QStringLiteral("'%1' is not a valid font size.")).arg(text));
        return;
    }
    QFont f = font();
    f.setPointSize(size);
    setFont(f);
    // Row heights are refitted to the new font.
    Library->fitRowHeights();
}

void TF_Main::ExtComboBoxSelect()
{
    Library->ExtComboBoxSelect();
}

void TF_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Options are applied only on the first show; later show events leave the window as it is.
    if (Shown) return;
    Shown = true;
    UpdateOption();
    // Centring comes after UpdateOption, so it uses the restored size.
    Platform::centreOnWorkArea(this);
    Library->showNotesProblem();
}

void TF_Main::ExitClick()
{
    if (confirmStopSending()) close();
}

bool TF_Main::confirmStopSending()
{
    QStringList sending;
    // Collects each visible send window with a file under way, as "path (count)".
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *send = qobject_cast<TTransport *>(w); send && send->isVisible() && send->fileUnderWay())
            sending << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(send->currentFile()),
                                                     send->fileProgress().countText());
    if (sending.isEmpty()) return true;
    QMessageBox ask(QMessageBox::Warning, LanguageText(Settings.language, 39, QStringLiteral("message")),
                    LanguageText(Settings.language, 34, QStringLiteral("程式傳送中,離開會中斷傳送:")) +
                        QLatin1Char('\n') + sending.join(QLatin1Char('\n')) + QLatin1Char('\n') +
                        LanguageText(Settings.language, 35, QStringLiteral("確定要停止傳送並離開嗎?")),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("StopSendingQuestion"));
    // No is both the default and the escape button, so Enter or Esc keeps the transfer running.
    ask.setDefaultButton(QMessageBox::No);
    ask.setEscapeButton(QMessageBox::No);
    return ask.exec() == QMessageBox::Yes;
}

void TF_Main::closeEvent(QCloseEvent *event)
{
    // The close box asks as Exit does; a close by the program (a termination
    // signal) does not wait for an answer.
    if (event->spontaneous() && !confirmStopSending()) {
        event->ignore();
        return;
    }
    // An editor hands its settings back when it closes, and a changed text is
    // offered for saving; both before Option.ini is written.
    if (!closeEditors()) {
        event->ignore();
        return;
    }
    // The library's closing work is done before the state is read and stored.
    Library->finishForClose();
    QString error;
    const bool ok = State->store(Option, &error);
    if (!ok)
        QMessageBox::warning(
            this, LanguageText(Settings.language, 40, QStringLiteral("error")),
            LanguageText(Settings.language, 42, QStringLiteral("The settings cannot be saved to %1:"))
                    .arg(QDir::toNativeSeparators(Option->optionFilePath())) +
                QLatin1Char('\n') + error);
    // The signal carries the save result, and the close goes ahead even when saving failed.
    emit optionSaved(ok);
    event->accept();
    // The other windows go with the main window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible()) w->close();
}

// --- File library ----------------------------------------------------------------------------

void TF_Main::ShellTreeView1Change()
{
    Library->ShellTreeView1Change();
}

void TF_Main::HeaderControl1SectionClick(int section)
{
    Library->HeaderControl1SectionClick(section);
}

void TF_Main::SectionSort(int column)
{
    Library->SectionSort(column);
}

void TF_Main::HeaderControl1MouseUp(int x)
{
    Library->HeaderControl1MouseUp(x);
}

void TF_Main::KeyWordKeyUp()
{
    Library->KeyWordKeyUp();
}

void TF_Main::StringGrid1Click()
{
    Library->StringGrid1Click();
}

void TF_Main::RefreshClick()
{
    Library->RefreshClick();
}

void TF_Main::StringGrid1DblClick()
{
    Library->StringGrid1DblClick();
}

void TF_Main::StringGrid1MouseWheel(int notches)
{
    Library->StringGrid1MouseWheel(notches);
}

void TF_Main::PopupClick(int tag)
{
    Library->PopupClick(tag);
}

void TF_Main::SNoteClick()
{
    Library->SNoteClick();
}

void TF_Main::NoteEditExit()
{
    Library->NoteEditExit();
}

void TF_Main::SEditClick()
{
    Library->SEditClick();
}

void TF_Main::DirectoryClick(int tag)
{
    Library->DirectoryClick(tag);
}

void TF_Main::addFileData(const QString &row)
{
    Library->addFileData(row);
}

void TF_Main::BufferPanelConstrainedResize()
{
    Library->BufferPanelConstrainedResize();
}

QString TF_Main::currentFilePath() const
{
    return Library->currentFilePath();
}

QString TF_Main::previewedFile() const
{
    return Library->previewedFile();
}

int TF_Main::currentRow() const
{
    return Library->currentRow();
}

SendQueue *TF_Main::sendQueue() const
{
    return Library->sendQueue();
}

NotesStore *TF_Main::notesStore() const
{
    return Library->notesStore();
}

FileTable *TF_Main::fileTable() const
{
    return Library->fileTable();
}

TTransport *TF_Main::currentTransport() const
{
    // Null once the last send window has closed, because the launcher holds it in a QPointer.
    return Launcher->currentTransport();
}

TReceiveTransport *TF_Main::currentReceiveTransport() const
{
    return Launcher->currentReceiveTransport();
}

QString TF_Main::listedFolder() const
{
    return Library->listedFolder();
}

QString TF_Main::selectedFolder() const
{
    return Library->selectedFolder();
}

bool TF_Main::selectFolder(const QString &path)
{
    // Returns LibraryPane's result for selecting the folder.
    return Library->selectFolder(path);
}
