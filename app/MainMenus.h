#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;

// The number a menu item or button carries; commands that share one handler
// tell themselves apart by it (-1 when it carries none).
int MenuTag(const QObject *item);
void SetMenuTag(QObject *item, int tag);

// The main window's menus, popups and tool bar: builds them, sets their
// captions from the [Main] language lines, and fills the port-setting
// submenus. It connects no command except the tool buttons' own drop-downs;
// the window and its panes connect the items to their handlers.
class MainMenus : public QObject
{
    Q_OBJECT
public:
    explicit MainMenus(QMainWindow *window);

    // The first of the [Main] language lines of the file list's compare
    // command (its caption, its file dialog's title).
    static constexpr int CompareTextsBase = 95;

    // The captions of every menu item and tool button (language positions 1 to 7,
    // 16 to 22, 28 and 30); the built-in text where a line is missing.
    void setCaptions(const QStringList &language);

    using MenuCommand = std::function<void(QAction *)>;
    // Fills the nine port-setting submenus with the names, each with its command.
    void setPortSettings(const QStringList &names, const MenuCommand &send, const MenuCommand &read,
                         const MenuCommand &autoMode);
    // Replaces the parent's items by one per name: caption name(&i+1), tag i.
    void setMenuItemData(const QStringList &names, QMenu *parent, const MenuCommand &handler);
    // A click on the face of a drop-down tool button opens its menu.
    void ToolButtonClick(QToolButton *button);

    // Main menu.
    QMenu *transferMenu() const { return NTransfer; }
    QMenu *sendMenu() const { return NSend; }
    QMenu *readMenu() const { return NRead; }
    QMenu *autoMenu() const { return NAuto; }
    QMenu *settingsMenu() const { return NSettings; }
    QAction *generalSettingsItem() const { return NGeneralS; }
    QAction *transferSettingsItem() const { return NTransferS; }
    QAction *setupToolItem() const { return Quenby; }
    QAction *aboutItem() const { return NAbout; }
    // The transfer history window.
    QAction *historyItem() const { return NHistory; }
    // Tool bar.
    QToolBar *toolBar() const { return ToolBar2; }
    QToolButton *sendButton() const { return SendToolButton; }
    QToolButton *readButton() const { return ReadToolButton; }
    QToolButton *autoButton() const { return AutoToolButton; }
    QToolButton *generalButton() const { return GeneralToolButton; }
    QToolButton *transferButton() const { return TransferToolButton; }
    QToolButton *exitButton() const { return ExitToolButton; }
    QMenu *sendPopup() const { return SendPopup; }
    QMenu *readPopup() const { return ReadPopup; }
    QMenu *autoPopup() const { return AutoPopup; }
    // File list popup.
    QMenu *listPopup() const { return PopupString; }
    QAction *editItem() const { return SEdit; }
    // Compare the current file with another one.
    QAction *compareItem() const { return SCompare; }
    QAction *noteItem() const { return SNote; }
    // The current file's transfer history; whether the machine got its revision.
    QAction *programHistoryItem() const { return SHistory; }
    QAction *revisionItem() const { return SRevision; }
    QAction *addToQueueItem() const { return NAddBuffer; }
    QMenu *listSendMenu() const { return SSend; }
    QMenu *listReadMenu() const { return SRead; }
    QMenu *listAutoMenu() const { return SAuto; }
    // Send queue popup.
    QMenu *queuePopup() const { return BufferPopup; }
    QAction *removeItem() const { return NRemove; }
    QAction *removeAllItem() const { return NAllRemove; }
    // Folder tree popup.
    QMenu *treePopup() const { return TreePopup; }
    QAction *newFolderItem() const { return N1; }
    QAction *deleteFolderItem() const { return N2; }
    QAction *renameFolderItem() const { return N3; }
    // Picture popup.
    QMenu *picturePopup() const { return ImagePopup; }
    QAction *viewItem() const { return NView; }
    // F5, anywhere in the window; also in the file list's and the tree's popups.
    QAction *refreshItem() const { return NRefresh; }

private:
    void buildMenus(QMainWindow *window);
    void buildToolBar(QMainWindow *window);

    QMenu *NTransfer = nullptr;
    QMenu *NSend = nullptr;
    QMenu *NRead = nullptr;
    QMenu *NAuto = nullptr;
    QMenu *NSettings = nullptr;
    QAction *NGeneralS = nullptr;
    QAction *NTransferS = nullptr;
    QAction *Quenby = nullptr;
    QAction *NAbout = nullptr;
    QAction *NHistory = nullptr;
    QAction *SHistory = nullptr;
    QAction *SRevision = nullptr;
    QToolBar *ToolBar2 = nullptr;
    QToolButton *SendToolButton = nullptr;
    QToolButton *ReadToolButton = nullptr;
    QToolButton *AutoToolButton = nullptr;
    QToolButton *GeneralToolButton = nullptr;
    QToolButton *TransferToolButton = nullptr;
    QToolButton *ExitToolButton = nullptr;
    QMenu *SendPopup = nullptr;
    QMenu *ReadPopup = nullptr;
    QMenu *AutoPopup = nullptr;
    QMenu *PopupString = nullptr;
    QAction *SEdit = nullptr;
    QAction *SCompare = nullptr;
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
    QAction *NRefresh = nullptr;
};
