/*
 * Builds the main window's menu bar, popup menus and tool bar, then lets setCaptions replace their
 * built-in Chinese captions with the [Main] language lines and setPortSettings refill the
 * port-setting menus. Menu items and buttons carry a number in a dynamic "tag" property, through
 * MenuTag and SetMenuTag, so handlers shared by several commands can tell them apart. The
 * constructor builds the menus before the tool bar because three tool buttons take the send,
 * receive and auto popups. Only those three buttons' clicks are connected here; every other
 * command is left for the window and its panes.
 */
#include "MainMenus.h"

#include "HistoryWindow.h"
#include "LanguageText.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace {
// Name of the dynamic QObject property that MenuTag and SetMenuTag read and write.
const char *const TagProperty = "tag";

// A tag is set only when it is 0 or more, so an item created with the default carries none and
// MenuTag returns -1 for it.
QAction *menuAction(QMenu *parent, const char *name, const QString &caption, int tag = -1)
{
    QAction *a = parent->addAction(caption);
    a->setObjectName(QLatin1String(name));
    if (tag >= 0) SetMenuTag(a, tag);
    return a;
}

// Both the menu and the action that opens it get object names, the action's with "Item" added, for
// example "NSend" and "NSendItem".
QMenu *subMenu(QMenu *parent, const char *name, const QString &caption)
{
    QMenu *m = parent->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
    return m;
}

// Popups are parented to the window and attached to no bar, so they live as long as the window and
// are only shown by whoever connects them.
QMenu *popup(QWidget *window, const char *name)
{
    auto *m = new QMenu(window);
    m->setObjectName(QLatin1String(name));
    return m;
}
} // namespace

int MenuTag(const QObject *item)
{
    // A null item and an item never tagged both give -1; tag 0 is a real tag, used by the queue
    // popup's "remove" item.
    const QVariant tag = item ? item->property(TagProperty) : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}

void SetMenuTag(QObject *item, int tag)
{
    item->setProperty(TagProperty, tag);
}

MainMenus::MainMenus(QMainWindow *window) : QObject(window)
{
    setObjectName(QStringLiteral("MainMenus"));
    buildMenus(window);
    buildToolBar(window);
}

void MainMenus::buildMenus(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    // These captions are the built-in ones; setCaptions overwrites them, keeping the same
    // mnemonics.
    NTransfer = bar->addMenu(QStringLiteral("傳輸(&T)"));
    NTransfer->setObjectName(QStringLiteral("NTransfer"));
    NSend = subMenu(NTransfer, "NSend", QStringLiteral("傳送檔案(&S)"));
    NRead = subMenu(NTransfer, "NRead", QStringLiteral("接收檔案(&R)"));
    NAuto = subMenu(NTransfer, "NAuto", QStringLiteral("自動模式(&A)"));
    NTransfer->addSeparator();
    NHistory = menuAction(NTransfer, "NHistory", QStringLiteral("傳輸紀錄(&H)..."));

    NSettings = bar->addMenu(QStringLiteral("設定(&S)"));
    NSettings->setObjectName(QStringLiteral("NSettings"));
    NGeneralS = menuAction(NSettings, "NGeneralS", QStringLiteral("一般設定(&G)"));
    NTransferS = menuAction(NSettings, "NTransferS", QStringLiteral("傳輸設定(&T)"));
    Quenby = menuAction(NSettings, "Quenby", QStringLiteral("Tarvik Setup"));

    NAbout = bar->addAction(QStringLiteral("關於..."));
    NAbout->setObjectName(QStringLiteral("NAbout"));

    // These three popups stay empty until setPortSettings fills them with the port-setting names.
    SendPopup = popup(window, "SendPopup");
    ReadPopup = popup(window, "ReadPopup");
    AutoPopup = popup(window, "AutoPopup");

    PopupString = popup(window, "PopupString");
    SEdit = menuAction(PopupString, "SEdit", QStringLiteral("編輯檔案(&E)"));
    SCompare = menuAction(PopupString, "SCompare", QStringLiteral("比對檔案(&C)..."));
    SNote = menuAction(PopupString, "SNote", QStringLiteral("編輯備註文(&N)"));
    SNote->setShortcut(QKeySequence(Qt::Key_F2));
    // Unlike F5 below, F2 fires only while focus is in a widget this action has been added to, or
    // in one of its children.
    SNote->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    NAddBuffer = menuAction(PopupString, "NAddBuffer", QStringLiteral("增加到暫存區(&B)"));
    SHistory = menuAction(PopupString, "SHistory", QStringLiteral("這個程式的傳輸紀錄(&H)..."));
    SRevision = menuAction(PopupString, "SRevision", QStringLiteral("機台收到這個版本了嗎?(&V)"));
    SSend = subMenu(PopupString, "SSend", QStringLiteral("傳送檔案(&S)"));
    SRead = subMenu(PopupString, "SRead", QStringLiteral("接收檔案(&R)"));
    SAuto = subMenu(PopupString, "SAuto", QStringLiteral("自動模式(&A)"));

    BufferPopup = popup(window, "BufferPopup");
    // The queue popup's tags 0 and 1 and the picture popup's tag 2 are the tags
    // LibraryPane::PopupClick tells apart; the tree popup's 1 to 3 are those of DirectoryClick.
    NRemove = menuAction(BufferPopup, "NRemove", QStringLiteral("移除(&R)"), 0);
    NAllRemove = menuAction(BufferPopup, "NAllRemove", QStringLiteral("全部移除(&A)"), 1);

    TreePopup = popup(window, "TreePopup");
    N1 = menuAction(TreePopup, "N1", QStringLiteral("新增資料夾(&N)"), 1);
    N2 = menuAction(TreePopup, "N2", QStringLiteral("刪除資料夾(&D)"), 2);
    N3 = menuAction(TreePopup, "N3", QStringLiteral("重新命名(&M)"), 3);

    ImagePopup = popup(window, "ImagePopup");
    NView = menuAction(ImagePopup, "NView", QStringLiteral("檢視(&V)"), 2);

    // One action serves the whole window and both popups. It is added to the window with
    // WindowShortcut so F5 works anywhere in it, and one connection to triggered covers all three
    // places.
    NRefresh = new QAction(QStringLiteral("重新整理"), window);
    NRefresh->setObjectName(QStringLiteral("NRefresh"));
    NRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    NRefresh->setShortcutContext(Qt::WindowShortcut);
    window->addAction(NRefresh);
    PopupString->addSeparator();
    PopupString->addAction(NRefresh);
    TreePopup->addSeparator();
    TreePopup->addAction(NRefresh);
}

void MainMenus::buildToolBar(QMainWindow *window)
{
    ToolBar2 = new QToolBar(window);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setMovable(false);
    ToolBar2->setFloatable(false);
    ToolBar2->setIconSize(QSize(64, 64));
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar2->setContextMenuPolicy(Qt::PreventContextMenu);
    window->addToolBar(Qt::TopToolBarArea, ToolBar2);

    // With MenuButtonPopup the arrow opens the menu and a click on the face only emits clicked, so
    // that click is routed to ToolButtonClick to open the same menu. Buttons without a menu get no
    // connection here.
    auto button = [this](const char *name, const QString &caption, const char *icon, int tag, QMenu *menu) {
        auto *b = new QToolButton(ToolBar2);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(icon))));
        b->setIconSize(QSize(64, 64));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        // Only tags above 0 are set, so the exit button, created with -1, carries no tag.
        if (tag > 0) SetMenuTag(b, tag);
        if (menu) {
            b->setMenu(menu);
            b->setPopupMode(QToolButton::MenuButtonPopup);
            connect(b, &QToolButton::clicked, this, [this, b] { ToolButtonClick(b); });
        }
        ToolBar2->addWidget(b);
        ToolBar2->addSeparator();
        return b;
    };
    SendToolButton = button("SendToolButton", QStringLiteral("傳送檔案"), "send", 1, SendPopup);
    ReadToolButton = button("ReadToolButton", QStringLiteral("接收檔案"), "receive", 2, ReadPopup);
    AutoToolButton = button("AutoToolButton", QStringLiteral("自動模式"), "auto", 3, AutoPopup);
    GeneralToolButton = button("GeneralToolButton", QStringLiteral("一般設定"), "general", 4, nullptr);
    TransferToolButton = button("TransferToolButton", QStringLiteral("傳輸設定"), "transfer", 5, nullptr);
    ExitToolButton = button("ExitToolButton", QStringLiteral("離開"), "exit", -1, nullptr);
}

void MainMenus::setCaptions(const QStringList &language)
{
    // The header states that the built-in text is used where the language line at `pos` is
    // missing.
    auto text = [&](int pos, const char16_t *builtIn) {
        return LanguageText(language, pos, QString::fromUtf16(builtIn));
    };
    NTransfer->setTitle(text(1, u"傳輸") + QStringLiteral("(&T)"));
    NSettings->setTitle(text(2, u"設定") + QStringLiteral("(&S)"));
    // A port-setting command: main menu, tool button, file-list menu.
    auto portCommand = [&](int pos, const char16_t *builtIn, const QString &suffix, QMenu *menu,
                           QToolButton *button, QMenu *listMenu) {
        const QString caption = text(pos, builtIn);
        // One caption goes to three places: the main menu's submenu, the tool button and the file
        // list popup's submenu, the menus also getting the mnemonic suffix.
        menu->setTitle(caption + suffix);
        button->setText(caption);
        listMenu->setTitle(caption + suffix);
    };
    portCommand(3, u"傳送檔案", QStringLiteral("(&S)"), NSend, SendToolButton, SSend);
    portCommand(4, u"接收檔案", QStringLiteral("(&R)"), NRead, ReadToolButton, SRead);
    portCommand(5, u"自動模式", QStringLiteral("(&A)"), NAuto, AutoToolButton, SAuto);
    const QString general = text(6, u"一般設定");
    NGeneralS->setText(general + QStringLiteral("(&G)"));
    GeneralToolButton->setText(general);
    const QString transfer = text(7, u"傳輸設定");
    NTransferS->setText(transfer + QStringLiteral("(&T)"));
    TransferToolButton->setText(transfer);
    SEdit->setText(text(16, u"編輯檔案") + QStringLiteral("(&E)"));
    SNote->setText(text(17, u"編輯備註文") + QStringLiteral("(&N)"));
    // Position 95 is CompareTextsBase, the first of the compare command's language lines.
    SCompare->setText(text(CompareTextsBase, u"比對檔案") + QStringLiteral("(&C)..."));
    NAddBuffer->setText(text(18, u"增加到暫存區") + QStringLiteral("(&B)"));
    NView->setText(text(19, u"檢視") + QStringLiteral("(&V)"));
    NRemove->setText(text(20, u"移除") + QStringLiteral("(&R)"));
    NAllRemove->setText(text(21, u"全部移除") + QStringLiteral("(&A)"));
    NAbout->setText(text(22, u"關於") + QStringLiteral("..."));
    // The history captions come from HistoryWindow's own text positions 0, 1 and 2, not from the
    // positions used above.
    NHistory->setText(HistoryWindow::text(language, 0) + QStringLiteral("(&H)..."));
    SHistory->setText(HistoryWindow::text(language, 1) + QStringLiteral("(&H)..."));
    SRevision->setText(HistoryWindow::text(language, 2) + QStringLiteral("(&V)"));
    ExitToolButton->setText(text(28, u"離開"));
    NRefresh->setText(text(30, u"重新整理"));
    N1->setText(text(36, u"新增資料夾") + QStringLiteral("(&N)"));
    N2->setText(text(37, u"刪除資料夾") + QStringLiteral("(&D)"));
    N3->setText(text(38, u"重新命名") + QStringLiteral("(&M)"));
}

void MainMenus::setPortSettings(const QStringList &names, const MenuCommand &send, const MenuCommand &read,
                                const MenuCommand &autoMode)
{
    // Each command fills three menus: the main menu's submenu, the tool button's popup and the
    // file list popup's submenu, so nine menus get the same names.
    setMenuItemData(names, NSend, send);
    setMenuItemData(names, SendPopup, send);
    setMenuItemData(names, SSend, send);
    setMenuItemData(names, NRead, read);
    setMenuItemData(names, ReadPopup, read);
    setMenuItemData(names, SRead, read);
    setMenuItemData(names, NAuto, autoMode);
    setMenuItemData(names, AutoPopup, autoMode);
    setMenuItemData(names, SAuto, autoMode);
}

void MainMenus::setMenuItemData(const QStringList &names, QMenu *parent, const MenuCommand &handler)
{
    // The deleted items take their connections with them, so calling this again does not stack
    // handlers.
    parent->clear(); // deletes the items the menu owns
    for (int i = 0; i < names.size(); ++i) {
        QAction *item =
            parent->addAction(names.at(i) + QStringLiteral("(&") + QString::number(i + 1) + QLatin1Char(')'));
        SetMenuTag(item, i);
        item->setData(i);
        // The handler is copied into the lambda, so it outlives the caller's argument. It receives
        // the item so it can read which name was chosen.
        connect(item, &QAction::triggered, this, [handler, item] { handler(item); });
    }
}

void MainMenus::ToolButtonClick(QToolButton *button)
{
    const int tag = MenuTag(button);
    // Tags 1 to 3 are the send, receive and auto buttons, the only ones with a menu.
    if (tag >= 1 && tag <= 3) button->showMenu();
}
