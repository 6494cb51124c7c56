#pragma once

#include "OptionDefaults.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeView;
class QWidget;

class FileTable;
class TAbout;
class TGeneralSettings;
class TOption;
class TTransferSettings;

// The main window: tool bar and menus, the folder tree, the file list with its
// header, the send queue and the previews. It takes its settings from the
// option store when first shown and hands them back when it closes, which is
// when Option.ini is written.
class TF_Main : public QMainWindow
{
    Q_OBJECT
public:
    explicit TF_Main(TOption *option, QWidget *parent = nullptr);
    ~TF_Main() override;

    // The windows that live for the whole run.
    void setDialogs(TGeneralSettings *general, TTransferSettings *transfer, TAbout *about);

    // [Main] lines: folder, mask list, mask, font size.
    QStringList getOption() const;
    void setOption(const QStringList &) {}
    static QStringList getDefault(const OptionEnvironment &env);

    void UpdateOption();
    void setWindowsSize(const QString &text);
    QString getWindowsSize() const;
    static QString getWindowsSizeDufault(const OptionEnvironment &env);

    void setLanguage(const QStringList &lines);
    void MenuItemUpdate();
    using MenuCommand = std::function<void(QAction *)>;
    void setMenuItemData(const QStringList &names, QMenu *parent, const MenuCommand &handler);
    void setEditorList(const QStringList &) {}

    void SendFileDialog(QAction *item);
    void ReadFileDialog(QAction *item);
    void AutoModeDialog(QAction *item);

    void ToolButtonClick(QToolButton *button);
    void GeneralSettingsClick();
    void TransferSettingsClick();
    void QuenbyClick();
    void NAboutClick();
    void FontComboBoxSelect();
    void ExtComboBoxSelect();

    // The receive window's save filter for a list of masks (".nc|*.nc|...|*.*|*.*").
    static QString ReceiveFilter(const QStringList &masks);

    QStringList language;
    QStringList General;
    bool Check[5] = {false, false, false, false, false};

    // Controls that other parts of the window reach.
    QToolBar *ToolBar2 = nullptr;
    QToolButton *SendToolButton = nullptr;
    QToolButton *ReadToolButton = nullptr;
    QToolButton *AutoToolButton = nullptr;
    QToolButton *GeneralToolButton = nullptr;
    QToolButton *TransferToolButton = nullptr;
    QToolButton *ExitToolButton = nullptr;
    QMenu *NTransfer = nullptr;
    QMenu *NSend = nullptr;
    QMenu *NRead = nullptr;
    QMenu *NAuto = nullptr;
    QMenu *NSettings = nullptr;
    QAction *NGeneralS = nullptr;
    QAction *NTransferS = nullptr;
    QAction *Quenby = nullptr;
    QAction *NAbout = nullptr;
    QMenu *SendPopup = nullptr;
    QMenu *ReadPopup = nullptr;
    QMenu *AutoPopup = nullptr;
    QMenu *PopupString = nullptr;
    QAction *SEdit = nullptr;
    QAction *SNote = nullptr;
    QAction *NAddBuffer = nullptr;
    QMenu *SSend = nullptr;
    QMenu *SRead = nullptr;
    QMenu *SAuto = nullptr;
    QMenu *BufferPopup = nullptr;
    QAction *NRemove = nullptr;
    QAction *NAllRemove = nullptr;
    QMenu *TreePopup = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QMenu *ImagePopup = nullptr;
    QAction *NView = nullptr;

    QSplitter *MainSplitter = nullptr;  // upper pane over lower pane
    QWidget *Panel1 = nullptr;          // upper pane
    QSplitter *TreeSplitter = nullptr;  // folder tree beside the file list
    QTreeView *ShellTreeView1 = nullptr;
    QWidget *Panel4 = nullptr;          // the strip of boxes above the file list
    QComboBox *ExtComboBox = nullptr;
    QComboBox *FontComboBox = nullptr;
    QLineEdit *KeyWord = nullptr;
    QHeaderView *HeaderControl1 = nullptr;
    QTableView *StringGrid1 = nullptr;
    QLineEdit *NoteEdit = nullptr;
    QWidget *Panel2 = nullptr;          // lower pane
    QSplitter *LowerSplitter = nullptr;
    QWidget *SourcePanel = nullptr;
    QLabel *SourceStaticText = nullptr;
    QPlainTextEdit *SourceMemo = nullptr;
    QWidget *BufferPanel = nullptr;
    QLabel *BufferStaticText = nullptr;
    QTableView *BufferString = nullptr;
    QWidget *ImagePanel = nullptr;
    QLabel *ImageStaticText = nullptr;
    QLabel *Image1 = nullptr;

    FileTable *fileTable() const { return Files; }
    TOption *optionStore() const { return Option; }

    // The folder selected in the folder tree (empty when none).
    QString selectedFolder() const;
    // Selects a folder in the tree; false when it does not exist there.
    bool selectFolder(const QString &path);

signals:
    // After Option.ini has been written (or its writing has failed) at closing.
    void optionSaved(bool ok);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildPanes();
    void HeaderControl1SectionResize(int section, int oldSize, int newSize);
    QStringList maskList() const;
    void unpackCheck();

    TOption *Option = nullptr;
    TGeneralSettings *GeneralSettings = nullptr;
    TTransferSettings *TransferSettings = nullptr;
    TAbout *About = nullptr;
    FileTable *Files = nullptr;
    class FolderTreeModel *Folders = nullptr;
    bool Shown = false;
};
