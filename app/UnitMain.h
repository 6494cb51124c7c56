#pragma once

#include "LibraryPane.h"
#include "MainMenus.h"
#include "OptionDefaults.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class MainWindowState;
class QAction;
class QMenu;
class QToolButton;
class QWidget;
class TAbout;
class TColorDialogs;
class TEditor;
class TViewer;
class TGeneralSettings;
class TOption;
class TReceiveTransport;
class TransferLauncher;
class TTransferSettings;
class TTransport;

// The main window: composes the menus and tool bar (MainMenus), the file
// library (LibraryPane), the send and receive commands (TransferLauncher) and
// its state in Option.ini (MainWindowState), and routes the settings, about
// and setup-tool commands. It takes its settings from the option store when
// first shown and hands them back when it closes, which is when Option.ini is
// written.
class TF_Main : public QMainWindow
{
    Q_OBJECT
public:
    explicit TF_Main(TOption *option, QWidget *parent = nullptr);
    ~TF_Main() override;

    // The windows that live for the whole run.
    void setDialogs(TGeneralSettings *general, TTransferSettings *transfer, TAbout *about);
    // The viewer and the editors' colour dialog, which also live for the whole run.
    void setEditorDialogs(TViewer *viewer, TColorDialogs *colors);

    // [Main] lines: folder, mask list, mask, font size.
    QStringList getOption() const;
    void setOption(const QStringList &) {}
    static QStringList getDefault(const OptionEnvironment &env);

    void UpdateOption();
    void setWindowsSize(const QString &text);
    QString getWindowsSize() const;
    static QString getWindowsSizeDefault(const OptionEnvironment &env);

    void setLanguage(const QStringList &lines);
    void MenuItemUpdate();
    using MenuCommand = MainMenus::MenuCommand;
    void setMenuItemData(const QStringList &names, QMenu *parent, const MenuCommand &handler);
    void setEditorList(const QStringList &) {}

    void SendFileDialog(QAction *item);
    void ReadFileDialog(QAction *item);
    void AutoModeDialog(QAction *item);

    void ToolButtonClick(QToolButton *button);
    void GeneralSettingsClick();
    void TransferSettingsClick();
    void QuenbyClick();
    // Exit button: asks first while a program is being sent, then closes.
    void ExitClick();
    // True when no send window is in the middle of a file, or the operator
    // agreed to stop them.
    bool confirmStopSending();
    void NAboutClick();
    void FontComboBoxSelect();
    void ExtComboBoxSelect();

    // --- File library (carried out by the library pane) --------------------------------
    void ShellTreeView1Change();
    void HeaderControl1SectionClick(int section);
    void SectionSort(int column);
    void HeaderControl1MouseUp(int x);
    void KeyWordKeyUp();
    void StringGrid1Click();
    void RefreshClick();
    void StringGrid1DblClick();
    void StringGrid1MouseWheel(int notches);
    void PopupClick(int tag);
    void SNoteClick();
    void NoteEditExit();
    void SEditClick();
    // The built-in editor opened on a file (a new window each time), and the
    // built-in viewer shown with a picture.
    void editFile(const QString &path);
    void viewPicture(const QString &path);
    // The editor window opened last (gone once it closes).
    TEditor *currentEditor() const;
    // Closes every editor window, each asking to save a changed text first;
    // false when one of them stays open.
    bool closeEditors();
    void DirectoryClick(int tag);
    void addFileData(const QString &row);
    void BufferPanelConstrainedResize();

    // Full path of the current row's file; empty when the list has no current row.
    QString currentFilePath() const;
    // The file the text preview shows; empty when it shows nothing.
    QString previewedFile() const;
    int currentRow() const;
    SendQueue *sendQueue() const;
    NotesStore *notesStore() const;
    FileTable *fileTable() const;
    // The last send and receive windows opened (gone once they close).
    TTransport *currentTransport() const;
    TReceiveTransport *currentReceiveTransport() const;
    // The folder of the rows shown (after the last listing has run).
    QString listedFolder() const;
    // The folder selected in the folder tree (empty when none).
    QString selectedFolder() const;
    // Selects a folder in the tree; false when it does not exist there.
    bool selectFolder(const QString &path);

    // The parts of the window.
    LibraryPane *library() const { return Library; }
    MainMenus *menus() const { return Menus; }
    TransferLauncher *launcher() const { return Launcher; }
    TOption *optionStore() const { return Option; }

private:
    MainSettings Settings;

public:
    // [Main] language lines, [General] lines and the flags of [General] line 0.
    QStringList &language = Settings.language;
    QStringList &General = Settings.General;
    bool (&Check)[5] = Settings.Check;

signals:
    // After Option.ini has been written (or its writing has failed) at closing.
    void optionSaved(bool ok);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectCommands();
    void unpackCheck();

    TOption *Option = nullptr;
    TGeneralSettings *GeneralSettings = nullptr;
    TTransferSettings *TransferSettings = nullptr;
    TAbout *About = nullptr;
    TViewer *Viewer = nullptr;
    TColorDialogs *Colors = nullptr;
    QPointer<TEditor> CurrentEditor;
    MainMenus *Menus = nullptr;
    LibraryPane *Library = nullptr;
    TransferLauncher *Launcher = nullptr;
    std::unique_ptr<MainWindowState> State;
    bool Shown = false;
};
