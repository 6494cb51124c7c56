/*
 * The program editor's main window: it builds its menus, font toolbar, text view, Find, disk watch
 * and file dialogs, then loads, indexes, saves and changes one text. Loading shows a progress box
 * and then polls the background line indexing with IndexTimer. Large saves run on a std::thread,
 * and long text changes (undo, redo, replace, renumber) go through runWorker, which locks the
 * window with setBusy and waits in a nested event loop. The Save flag marks unsaved changes, and
 * savePrompt gates New, Open, Reopen and closing. Settings come from TOption on the first show and
 * go back on close, while disk changes drive reload prompts and the DiskNewer guard.
 */
#include "UnitEditor.h"

#include "EditorDiskWatch.h"
#include "EditorGoTo.h"
#include "EditorRules.h"
#include "FileDialogs.h"
#include "LanguageText.h"
#include "LoadProblemText.h"
#include "MaskFilter.h"
#include "NcTextEdit.h"
#include "PlatformGui.h"
#include "UnitColorDialogs.h"
#include "UnitCompare.h"
#include "UnitFind.h"
#include "UnitOption.h"
#include "UnitRenumber.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace {

// Adds a menu item that carries its tag as data; the tag is the case MenuClick switches on (0 New,
// 1 Open, 2 Save, 3 Save As, 4 Exit). The object name lets the item be found by name.
QAction *commandAction(QMenu *menu, const char *name, const QString &caption, int tag)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setData(tag);
    return action;
}

} // namespace

// Every caption made here is the built-in one; setLanguage replaces them on the first show.
// RichEdit1 must exist before Find, the timers and the closing updateEncoding, UpeateColor and
// applyFont calls, which all use it.
TEditor::TEditor(TOption *option, TColorDialogs *colors, QWidget *parent)
    : QMainWindow(parent), Option(option), Colors(colors)
{
    setObjectName(QStringLiteral("Editor"));
    setWindowTitle(QStringLiteral("程式編輯器"));

    NFile = menuBar()->addMenu(QStringLiteral("檔案(&F)"));
    NFile->setObjectName(QStringLiteral("NFile"));
    FNew = commandAction(NFile, "FNew", QStringLiteral("新增(&N)"), 0);
    FOpen = commandAction(NFile, "FOpen", QStringLiteral("開啟舊檔(&O)..."), 1);
    FSave1 = commandAction(NFile, "FSave1", QStringLiteral("儲存檔案(&S)"), 2);
    FSave2 = commandAction(NFile, "FSave2", QStringLiteral("另存新檔(&A)..."), 3);
    // Compare is connected directly to its handler rather than through MenuClick's tags.
    FCompare = NFile->addAction(QStringLiteral("與檔案比對(&W)..."), this, &TEditor::FCompareClick);
    FCompare->setObjectName(QStringLiteral("FCompare"));
    NFile->addSeparator();
    FExit = commandAction(NFile, "FExit", QStringLiteral("結束(&X)"), 4);
    FOpen->setShortcut(QKeySequence::Open);
    FSave1->setShortcut(QKeySequence::Save);
    // Each of the five items passes its own tag, so one handler serves them all.
    for (QAction *a : {FNew, FOpen, FSave1, FSave2, FExit})
        connect(a, &QAction::triggered, this, [this, a] { MenuClick(a->data().toInt()); });
    // Reopen with encoding: after Open.
    FReopen = new QMenu(QStringLiteral("以其他編碼重新開啟(&E)"), NFile);
    FReopen->setObjectName(QStringLiteral("FReopen"));
    NFile->insertMenu(FSave1, FReopen);
    // The group makes the encoding checks exclusive; updateEncoding checks the item whose data
    // equals the document's encoding.
    auto *encodings = new QActionGroup(FReopen);
    for (EditorDocument::Encoding encoding : EditorDocument::encodings()) {
        QAction *item = FReopen->addAction(EditorDocument::encodingName(encoding));
        item->setData(int(encoding));
        item->setCheckable(true);
        encodings->addAction(item);
        connect(item, &QAction::triggered, this, [this, encoding] { FReopenClick(encoding); });
    }
    NEdit = menuBar()->addMenu(QStringLiteral("編輯(&E)"));
    NEdit->setObjectName(QStringLiteral("NEdit"));
    EUndo = NEdit->addAction(QStringLiteral("復原(&U)"), this, &TEditor::EUndoClick);
    EUndo->setObjectName(QStringLiteral("EUndo"));
    EUndo->setShortcut(Qt::CTRL | Qt::Key_Z);
    ERedo = NEdit->addAction(QStringLiteral("重做(&R)"), this, &TEditor::ERedoClick);
    ERedo->setObjectName(QStringLiteral("ERedo"));
    // Redo answers to both Ctrl+Y and Ctrl+Shift+Z.
    ERedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    NEdit->addSeparator();
    EGoTo = NEdit->addAction(QStringLiteral("移至行或單節(&G)..."), this, &TEditor::EGoToClick);
    EGoTo->setObjectName(QStringLiteral("EGoTo"));
    EGoTo->setShortcut(Qt::CTRL | Qt::Key_G);
    NEdit->addSeparator();
    // Builds an Edit item with its object name, caption, shortcut and member handler in one call.
    const auto findAction = [this](const char *name, const QString &caption, QKeySequence key,
                                   void (TEditor::*click)()) {
        QAction *action = NEdit->addAction(caption, this, click);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        return action;
    };
    EFind = findAction("EFind", QStringLiteral("尋找(&F)..."), Qt::CTRL | Qt::Key_F, &TEditor::EFindClick);
    EReplace = findAction("EReplace", QStringLiteral("取代(&H)..."), Qt::CTRL | Qt::Key_H, &TEditor::EReplaceClick);
    EFindNext = findAction("EFindNext", QStringLiteral("找下一個(&N)"), Qt::Key_F3, &TEditor::EFindNextClick);
    EFindPrev =
        findAction("EFindPrev", QStringLiteral("找上一個(&V)"), Qt::SHIFT | Qt::Key_F3, &TEditor::EFindPrevClick);
    ERenumber = NEdit->addAction(QStringLiteral("重新編號(&N)..."), this, &TEditor::ERenumberClick);
    ERenumber->setObjectName(QStringLiteral("ERenumber"));
    NColor = menuBar()->addAction(QStringLiteral("顏色設定(&C)"));
    NColor->setObjectName(QStringLiteral("NColor"));
    connect(NColor, &QAction::triggered, this, &TEditor::NColorClick);

    QToolBar *bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    FontComboBox = new QComboBox(bar);
    FontComboBox->setObjectName(QStringLiteral("FontComboBox"));
    FontComboBox->addItems(EditorRules::fontSizes());
    FontComboBox->setCurrentText(QString::number(EditorRules::DefaultFontSize));
    bar->addWidget(FontComboBox);
    connect(FontComboBox, &QComboBox::textActivated, this, &TEditor::FontComboBoxChange);
    // The style buttons take no focus, so clicking them leaves the caret in the text;
    // FontStyleClick also hands focus back.
    const auto styleButton = [this, bar](const char *name, const QString &caption) {
        auto *button = new QToolButton(bar);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(button);
        connect(button, &QToolButton::clicked, this, &TEditor::FontStyleClick);
        return button;
    };
    FontStyle1 = styleButton("FontStyle1", QStringLiteral("B"));
    FontStyle2 = styleButton("FontStyle2", QStringLiteral("I"));
    FontStyle3 = styleButton("FontStyle3", QStringLiteral("U"));
    QFont bold = FontStyle1->font(), italic = FontStyle2->font(), underline = FontStyle3->font();
    bold.setBold(true);
    italic.setItalic(true);
    underline.setUnderline(true);
    FontStyle1->setFont(bold);
    FontStyle2->setFont(italic);
    FontStyle3->setFont(underline);

    RichEdit1 = new NcTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    setCentralWidget(RichEdit1);
    IndexTimer = new QTimer(this);
    IndexTimer->setObjectName(QStringLiteral("IndexTimer"));
    // Started by IndexTimerTick while the document is still being indexed, and stopped by it once
    // indexing ends.
    IndexTimer->setInterval(100);
    connect(IndexTimer, &QTimer::timeout, this, &TEditor::IndexTimerTick);
    EncodingLabel = new QLabel(this);
    EncodingLabel->setObjectName(QStringLiteral("EncodingLabel"));
    statusBar()->addPermanentWidget(EncodingLabel);
    // Save is derived from the history rather than set on every edit, so undoing back to the saved
    // state clears the modified mark.
    connect(RichEdit1, &NcTextEdit::textEdited, this, [this] {
        Save = !RichEdit1->history().atSaved();
        updateEditActions();
    });

    Find = new TFind(RichEdit1, this);
    // Find's replacements go through applyLines, so a replacement over many lines runs on the
    // worker like renumbering does.
    Find->setApplyLines([this](std::vector<EditHistory::LineChange> changes) {
        applyLines(std::move(changes), text(FindTextsBase + 19, u"正在取代..."));
    });
    FindProgress = new QProgressBar(statusBar());
    FindProgress->setObjectName(QStringLiteral("FindProgress"));
    FindProgress->setRange(0, 1000);
    FindProgress->setMaximumWidth(200);
    FindProgress->hide();
    FindCancel = new QPushButton(statusBar());
    FindCancel->setObjectName(QStringLiteral("FindCancel"));
    FindCancel->hide();
    statusBar()->addPermanentWidget(FindProgress);
    statusBar()->addPermanentWidget(FindCancel);
    FindShowProgress = new QTimer(this);
    FindShowProgress->setSingleShot(true);
    FindShowProgress->setInterval(300); // a short search does not flicker
    FindTick = new QTimer(this);
    FindTick->setInterval(100);
    // The bar and Cancel button appear only after FindShowProgress's 300 ms; from then on FindTick
    // refreshes the value every 100 ms until findBusy(false) hides them.
    connect(FindShowProgress, &QTimer::timeout, this, [this] {
        FindProgress->setValue(Find->progress());
        FindProgress->show();
        FindCancel->show();
        FindTick->start();
    });
    connect(FindTick, &QTimer::timeout, this, [this] { FindProgress->setValue(Find->progress()); });
    connect(FindCancel, &QPushButton::clicked, Find, &TFind::cancelWork);
    connect(Find, &TFind::busyChanged, this, &TEditor::findBusy);
    // An empty message clears the status bar instead of showing a blank message.
    connect(Find, &TFind::messageChanged, statusBar(), [this](const QString &message) {
        if (message.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(message);
    });

    // Makes the non-native open or save dialog; picking another filter changes the default suffix,
    // so a name typed without an extension gets the chosen filter's extension.
    const auto fileDialog = [this](const char *name, QFileDialog::AcceptMode mode) {
        auto *dialog = new QFileDialog(this);
        dialog->setObjectName(QLatin1String(name));
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setAcceptMode(mode);
        // A save dialog accepts a new name, while an open dialog accepts only a file that exists.
        dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                            : QFileDialog::ExistingFile);
        connect(dialog, &QFileDialog::filterSelected, dialog,
                [dialog](const QString &filter) { dialog->setDefaultSuffix(DefaultSuffixFor(filter)); });
        Platform::makeFileDialogReadable(dialog);
        return dialog;
    };
    DiskWatch = new EditorDiskWatch(this);
    // Both signals end in diskChanged, which is told whether the file was removed or only changed.
    connect(DiskWatch, &EditorDiskWatch::changed, this, [this] { diskChanged(false); });
    connect(DiskWatch, &EditorDiskWatch::removed, this, [this] { diskChanged(true); });

    OpenDialog1 = fileDialog("OpenDialog1", QFileDialog::AcceptOpen);
    SaveDialog1 = fileDialog("SaveDialog1", QFileDialog::AcceptSave);
    // Compare has a dialog of its own, so the folder and title it is given do not carry over to
    // Open.
    CompareDialog = fileDialog("CompareDialog", QFileDialog::AcceptOpen);

    ColorList = EditorRules::defaultColourList();
    updateEncoding();
    UpeateColor();
    applyFont();
    OptionEnvironment env;
    env.workArea = Platform::workArea();
    // The default size fits the work area; showEvent replaces it with the stored size when there
    // is an Option.
    setWindowsSize(getWindowsSizeDefault(env));
    updateEditActions();
}

TEditor::~TEditor()
{
    Find->cancelWork(); // the worker reads the text
}

QStringList TEditor::getDefault(const OptionEnvironment &env)
{
    // The editor's default option values with the default window size appended last.
    return OptionDefaults::editorValues() << getWindowsSizeDefault(env);
}

QString TEditor::getWindowsSizeDefault(const OptionEnvironment &env)
{
    return OptionDefaults::editorWindowsSize(env);
}

// Looks up a caption by its position in the [Editor] language lines, passing builtIn as the
// default text.
QString TEditor::text(int position, const char16_t *builtIn) const
{
    return LanguageText(language, position, QString::fromUtf16(builtIn));
}

// The mnemonic suffixes such as "(&F)" are appended outside the looked-up text, so they stay the
// same in every language. Find gets the whole list with its own base position, and updateTitle
// rebuilds the title from position 0.
void TEditor::setLanguage(const QStringList &lines)
{
    language = lines;
    NFile->setTitle(text(1, u"檔案") + QStringLiteral("(&F)"));
    FNew->setText(text(2, u"新增") + QStringLiteral("(&N)"));
    FOpen->setText(text(3, u"開啟舊檔") + QStringLiteral("(&O)..."));
    FSave1->setText(text(4, u"儲存檔案") + QStringLiteral("(&S)"));
    FSave2->setText(text(5, u"另存新檔") + QStringLiteral("(&A)..."));
    FExit->setText(text(6, u"結束") + QStringLiteral("(&X)"));
    NColor->setText(text(7, u"顏色設定") + QStringLiteral("(&C)"));
    FCompare->setText(text(TCompare::TextsBase, u"與檔案比對") + QStringLiteral("(&W)..."));
    NEdit->setTitle(text(EditTextsBase, u"編輯") + QStringLiteral("(&E)"));
    EUndo->setText(text(EditTextsBase + 1, u"復原") + QStringLiteral("(&U)"));
    ERedo->setText(text(EditTextsBase + 2, u"重做") + QStringLiteral("(&R)"));
    EGoTo->setText(text(EditTextsBase + 3, u"移至行或單節") + QStringLiteral("(&G)..."));
    FReopen->setTitle(text(EncodingTextsBase, u"以其他編碼重新開啟") + QStringLiteral("(&E)"));
    EFind->setText(text(FindTextsBase, u"尋找") + QStringLiteral("(&F)..."));
    EReplace->setText(text(FindTextsBase + 1, u"取代") + QStringLiteral("(&H)..."));
    EFindNext->setText(text(FindTextsBase + 2, u"找下一個") + QStringLiteral("(&N)"));
    EFindPrev->setText(text(FindTextsBase + 3, u"找上一個") + QStringLiteral("(&V)"));
    FindCancel->setText(text(13, u"離開"));
    Find->setTexts(language, FindTextsBase);
    ERenumber->setText(text(RenumberTextsBase, u"重新編號") + QStringLiteral("(&N)..."));
    updateTitle();
}

void TEditor::setEditorList(const QStringList &lines)
{
    // The list holds the font size, the style number and the colour list, in that order. A size
    // missing from the combo is added first, because setCurrentText selects only an item that is
    // already there.
    const QString size = lines.value(0, QString::number(EditorRules::DefaultFontSize));
    if (FontComboBox->findText(size) < 0) FontComboBox->addItem(size);
    FontComboBox->setCurrentText(size);
    bool ok = false;
    // A style number that does not parse falls back to the default style.
    const int number = lines.value(1).toInt(&ok);
    const EditorRules::FontStyle style =
        EditorRules::styleFromNumber(ok ? number : EditorRules::DefaultStyleNumber);
    FontStyle1->setChecked(style.bold);
    FontStyle2->setChecked(style.italic);
    FontStyle3->setChecked(style.underline);
    setColorList(lines.value(2, EditorRules::defaultColourText()));
    applyFont();
    // Puts the caret back at the start of the text.
    RichEdit1->setCaret({});
}

QStringList TEditor::getEditorList() const
{
    // Written in the same order that setEditorList reads: size, style number, colours.
    return {FontComboBox->currentText(), QString::number(getFontStyle()), getColorList()};
}

int TEditor::getFontStyle() const
{
    return EditorRules::numberFromStyle(
        {FontStyle1->isChecked(), FontStyle2->isChecked(), FontStyle3->isChecked()});
}

void TEditor::setColorList(const QString &list)
{
    // The stored list is split on commas and kept as given; UpeateColor applies it, and the
    // unreadable entries are looked up only to be reported.
    ColorList = list.split(QLatin1Char(','));
    UpeateColor();
    // Texts that are no colour are told once, when the list is applied.
    QList<EditorRules::UnreadableColour> unreadable;
    EditorRules::coloursFromList(ColorList, &unreadable);
    if (unreadable.isEmpty()) return;
    const QString message = text(22, u"下列字母的顏色設定無法讀取,改用預設顏色:") + QLatin1Char('\n') +
                            EditorRules::unreadableColoursText(unreadable);
    // Shown from the event loop rather than at once, so the box does not interrupt the caller (for
    // example showEvent applying settings).
    QTimer::singleShot(0, this, [this, message] { showError(message); });
}

QString TEditor::getColorList() const
{
    return ColorList.join(QLatin1Char(','));
}

// Reads "width,height"; the window is resized only when both are present and positive, so
// "800,600" resizes it and "0,600" or "abc" leaves it as it is.
void TEditor::setWindowsSize(const QString &text)
{
    QList<int> values;
    OptionDefaults::ParseGeometry(text, &values);
    if (values.size() >= 2 && values.at(0) > 0 && values.at(1) > 0) resize(values.at(0), values.at(1));
}

QString TEditor::getWindowsSize() const
{
    return QString::number(width()) + QLatin1Char(',') + QString::number(height());
}

void TEditor::setExtList(const QStringList &masks)
{
    ExtList = masks;
    // FilterText is built once here; prepareDialog turns it into the dialogs' name filters.
    FilterText = MaskFilterText(masks);
}

void TEditor::setFileName(const QString &path)
{
    FileName = path;
}

// Folder, mask and filter index that prepareDialog gives each file dialog.
void TEditor::setPathExt(const QString &folder, const QString &mask, int index)
{
    SelectPath = folder;
    SelectExt = mask;
    SelectIndex = index;
}

void TEditor::setLanguageName(const QString &name)
{
    LanguageName = name;
}

void TEditor::updateEncoding()
{
    const EditorDocument::Encoding now = RichEdit1->document().encoding();
    EncodingLabel->setText(EditorDocument::encodingName(now));
    // Reopening needs a file to read, so the submenu is disabled for a text that has none.
    FReopen->setEnabled(!FileName.isEmpty());
    for (QAction *item : FReopen->actions())
        item->setChecked(item->data().toInt() == int(now));
}

// Without a file, only the check marks are put back, undoing the check the click set. Cancelling
// the save prompt also only restores them.
void TEditor::FReopenClick(EditorDocument::Encoding encoding)
{
    if (FileName.isEmpty()) return updateEncoding();
    const QString path = FileName; // the prompt's Yes leaves the text without a file
    if (Save && savePrompt() == Answer::Cancel) return updateEncoding();
    // The text is about to be replaced, so its changes are no longer pending; a failed load leaves
    // the text without a file name.
    Save = false;
    if (!loadFile(path, encoding)) FileName.clear();
    updateTitle();
    updateEncoding();
}

void TEditor::UpeateColor()
{
    const QList<EditorRules::ColourValue> values = EditorRules::coloursFromList(ColorList);
    // Fills the 26 colour slots by index from the parsed list and hands them to the view in one
    // call.
    std::array<QColor, 26> colours;
    for (int i = 0; i < 26; ++i)
        colours[i] = ColourFromValue(values.at(i));
    RichEdit1->setLetterColours(colours);
}

// Starts from the system's fixed-pitch font. A size that is not a positive number uses the
// default, so "abc" or "0" in the combo gives EditorRules::DefaultFontSize.
void TEditor::applyFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    bool ok = false;
    const int size = FontComboBox->currentText().toInt(&ok);
    font.setPointSize(ok && size > 0 ? size : EditorRules::DefaultFontSize);
    font.setBold(FontStyle1->isChecked());
    font.setItalic(FontStyle2->isChecked());
    font.setUnderline(FontStyle3->isChecked());
    RichEdit1->setFont(font);
}

void TEditor::FontComboBoxChange()
{
    applyFont();
}

void TEditor::FontStyleClick()
{
    applyFont();
    RichEdit1->setFocus(Qt::OtherFocusReason);
}

void TEditor::updateTitle()
{
    const QString name = text(0, u"程式編輯器");
    // The title shows "path-name" with native separators, or only the name when the text has no
    // file.
    setWindowTitle(FileName.isEmpty() ? name : QDir::toNativeSeparators(FileName) + QLatin1Char('-') + name);
}

void TEditor::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, text(20, u"錯誤"), message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("EditorError"));
    box.exec();
}

// Replaces the document with the file at path, read in the encoding given by exactly or, when that
// is nullopt, in the one the document detects. It returns true only on LoadStatus::Ok. Any other
// status stops the disk watch and shows the problem, except a cancel, which shows nothing.
bool TEditor::loadFile(const QString &path, std::optional<EditorDocument::Encoding> exactly)
{
    const QString shown = QDir::toNativeSeparators(path);
    // A large program shows how far the reading is and may be given up.
    QProgressDialog progress(text(21, u"正在開啟 %1 ...").arg(shown), QString(), 0, 1000, this);
    progress.setObjectName(QStringLiteral("OpenProgress"));
    progress.setWindowTitle(text(0, u"程式編輯器"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setCancelButton(new QPushButton(text(13, u"離開"), &progress));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The lines are found in the background while the first screen is shown.
    const EditorDocument::ReadAs as{EditorDocument::legacyEncodingsFor(LanguageName), exactly, true};
    const EditorDocument::LoadResult result =
        RichEdit1->document().load(path, as, EditorDocument::MaxFileSize, [&progress](qint64 done, qint64 total) {
            // Progress is in thousandths, and max(1, total) keeps an empty file from dividing by
            // zero; 250,000 bytes of 1,000,000 gives 250. Returning false once Cancel is pressed
            // stops the load.
            progress.setValue(int(done * 1000 / std::max<qint64>(1, total)));
            return !progress.wasCanceled();
        });
    progress.close();
    // The view is reset after every load, failed or not, so it shows what the document now holds.
    RichEdit1->documentReset();
    updateEditActions();
    updateEncoding();
    QApplication::restoreOverrideCursor();
    // A freshly read file cannot be newer on disk than the text shown.
    DiskNewer = false;
    if (result.status == EditorDocument::LoadStatus::Ok)
        DiskWatch->watch(path);
    else
        DiskWatch->stop();
    if (result.status == EditorDocument::LoadStatus::Ok) {
        // The first tick shows the indexing progress and starts IndexTimer when indexing has not
        // finished yet.
        IndexTimerTick();
        return true;
    }
    if (result.status != EditorDocument::LoadStatus::Cancelled) showError(LoadProblemText(language, result, shown));
    return false;
}

// Starts an empty, unmodified text with no file; no disk watch is left running for it.
void TEditor::newText()
{
    RichEdit1->document().clear();
    RichEdit1->documentReset();
    updateEditActions();
    DiskWatch->stop();
    DiskNewer = false;
    FileName.clear();
    Save = false;
    updateTitle();
    updateEncoding();
}

// Each tick first lets the view take in the lines indexed so far. While indexing goes on, the
// status bar shows the share of bytes indexed; 30 MB of 120 MB shows 25%. When it ends, the timer
// stops, and a file found not to be text is dropped for an empty one.
void TEditor::IndexTimerTick()
{
    EditorDocument &doc = RichEdit1->document();
    RichEdit1->documentGrew();
    // The reading's progress is told only where no other message is, and
    // only its own message is taken away when it ends.
    const QString opening = text(21, u"正在開啟 %1 ...").arg(QDir::toNativeSeparators(FileName));
    const QString shown = statusBar()->currentMessage();
    const bool ours = shown.isEmpty() || shown.startsWith(opening);
    if (!doc.isIndexed()) {
        IndexTimer->start();
        const qint64 size = std::max<qint64>(1, doc.fileSize());
        if (ours)
            statusBar()->showMessage(opening + QLatin1Char(' ') +
                                     QString::number(doc.indexedBytes() * 100 / size) + QLatin1Char('%'));
        return;
    }
    IndexTimer->stop();
    if (ours) statusBar()->clearMessage();
    updateEncoding();
    if (doc.indexStatus() == EditorDocument::LoadStatus::NotText) {
        // The name is copied before newText clears FileName, so the message can still name the
        // file.
        const QString shown = QDir::toNativeSeparators(FileName);
        newText();
        showError(text(15, u"%1 不是文字檔(含有 NUL 字元),無法編輯。").arg(shown));
    }
}

// Writes the text to path after overwriteAllowed agrees. A text under 4 MiB on disk and in memory
// is written on this thread; a larger one is written by a std::thread while a nested event loop
// keeps the progress box current. Saving makes closeEvent wait for it. Only a successful write
// clears Save, marks the history saved and watches path.
bool TEditor::saveTo(const QString &path)
{
    if (!overwriteAllowed(path)) return false;
    // A large text is written on a worker thread, so that the other windows
    // (auto mode) go on; the window takes no input until it is written.
    EditorDocument &doc = RichEdit1->document();
    EditorDocument::SaveResult result;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (doc.fileSize() < 4 * 1024 * 1024 && doc.memoryUse() < 4 * 1024 * 1024) {
        result = doc.save(path);
    } else {
        Saving = true;
        // The worker writes these counters and the timer reads them, so they are atomic; total
        // starts at 1 so a tick before the first report divides by one.
        std::atomic<qint64> done{0}, total{1};
        std::atomic<bool> finished{false};
        // The worker captures this function's locals by reference; they outlive it because join()
        // is called before the function leaves this block.
        std::thread worker([&] {
            result = doc.save(path, [&](qint64 d, qint64 t) {
                done = d;
                total = t;
            });
            finished = true;
        });
        QProgressDialog progress(text(EncodingTextsBase + 1, u"正在儲存 %1 ...").arg(QDir::toNativeSeparators(path)),
                                 QString(), 0, 1000, this);
        progress.setObjectName(QStringLiteral("SaveProgress"));
        progress.setWindowTitle(text(0, u"程式編輯器"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setCancelButton(nullptr);
        progress.setMinimumDuration(0);
        progress.show(); // at once: the text takes no input while it is written
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(30);
        connect(&tick, &QTimer::timeout, &loop, [&] {
            progress.setValue(int(done * 1000 / std::max<qint64>(1, total)));
            // The loop ends only after the worker has set finished; join() then waits for the
            // thread itself.
            if (finished) loop.quit();
        });
        tick.start();
        loop.exec();
        worker.join();
        progress.close();
        Saving = false;
    }
    QApplication::restoreOverrideCursor();
    if (result.ok) {
        Save = false;
        RichEdit1->markSaved();
        DiskWatch->watch(path); // what we wrote is no change of another program
        DiskNewer = false;
        return true;
    }
    if (result.sourceChanged) {
        showError(text(EncodingTextsBase + 2,
                       u"%1 在開啟後被其他程式修改或截短,未修改的部分已不是畫面上的內容,檔案沒有儲存。")
                      .arg(QDir::toNativeSeparators(FileName)));
    } else if (result.badLine >= 0) {
        RichEdit1->setCaret({result.badLine, 0});
        showError(text(19, u"第 %1 行的字元「%2」無法用這個檔案的編碼寫入,檔案沒有儲存。")
                      .arg(QString::number(result.badLine + 1), QString(result.badCharacter)));
    } else {
        showError(text(18, u"無法儲存檔案 %1:").arg(QDir::toNativeSeparators(path)) + QLatin1Char('\n') +
                  result.error);
    }
    return false;
}

// Gives a dialog the name filters and selects the remembered filter, using the first one when
// SelectIndex is out of range; index 5 with three filters selects the first. Without filters, the
// default suffix comes from SelectExt. The dialog opens in SelectPath when that folder exists,
// otherwise in the home folder, with no file name filled in.
void TEditor::prepareDialog(QFileDialog *dialog)
{
    const QStringList filters = NameFiltersFromFilterText(FilterText);
    dialog->setNameFilters(filters);
    if (!filters.isEmpty()) {
        const int selected = SelectIndex >= 0 && SelectIndex < filters.size() ? SelectIndex : 0;
        dialog->selectNameFilter(filters.at(selected));
        dialog->setDefaultSuffix(DefaultSuffixFor(filters.at(selected)));
    } else {
        dialog->setDefaultSuffix(DefaultSuffixFor(SelectExt));
    }
    dialog->setDirectory(!SelectPath.isEmpty() && QDir(SelectPath).exists() ? SelectPath : QDir::homePath());
    dialog->selectFile(QString());
}

// Asks for a name and saves there. FileName changes only after the write succeeds; a cancelled
// dialog or a failed write returns false and leaves it unchanged.
bool TEditor::SaveFile()
{
    prepareDialog(SaveDialog1);
    if (SaveDialog1->exec() != QDialog::Accepted) return false; // the text stays modified
    const QString path = SaveDialog1->selectedFiles().value(0);
    if (path.isEmpty() || !saveTo(path)) return false;
    FileName = path;
    updateTitle();
    updateEncoding();
    return true;
}

// Returns Go when the caller may go on and replace or drop the text, and Cancel otherwise. Yes
// saves to the current file, or through Save As when there is none; a failed or cancelled save
// returns Cancel. No drops the changes, and closing the box with Escape or Cancel keeps them.
TEditor::Answer TEditor::savePrompt()
{
    QMessageBox box(QMessageBox::Warning, text(0, u"程式編輯器"),
                    QDir::toNativeSeparators(FileName) + text(8, u" 已經修改。") + QLatin1Char('\n') +
                        text(9, u"要儲存變更嗎") + QLatin1Char('?'),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SavePrompt"));
    switch (box.exec()) {
    case QMessageBox::Yes:
        if (!FileName.isEmpty()) {
            if (!saveTo(FileName)) return Answer::Cancel;
            // After Yes the text is left with no file name; callers that still need the path copy
            // it beforehand, as FReopenClick does.
            FileName.clear();
        } else if (!SaveFile()) {
            return Answer::Cancel; // not saved: the text is kept
        }
        Save = false;
        return Answer::Go;
    case QMessageBox::No:
        Save = false;
        return Answer::Go;
    default:
        return Answer::Cancel;
    }
}

void TEditor::MenuClick(int tag)
{
    if (tag == 0 || tag == 1) Find->cancelWork(); // the text is about to be replaced
    switch (tag) {
    case 0: // New
        if (Save && savePrompt() == Answer::Cancel) return;
        newText();
        break;
    case 1: { // Open
        if (Save && savePrompt() == Answer::Cancel) return;
        prepareDialog(OpenDialog1);
        if (OpenDialog1->exec() == QDialog::Accepted) {
            const QString path = OpenDialog1->selectedFiles().value(0);
            Save = false;
            // A file that fails to load leaves the text without a name, so a later Save asks for
            // one.
            FileName = loadFile(path) ? path : QString();
        }
        updateTitle();
        updateEncoding();
        UpeateColor();
        break;
    }
    case 2: // Save
        // A text that has no file yet is saved through Save As.
        if (FileName.isEmpty())
            SaveFile();
        else
            saveTo(FileName);
        break;
    case 3: // Save As
        SaveFile();
        break;
    case 4: // Exit
        // Goes through closeEvent, so the save prompt and storing the settings happen there.
        close();
        break;
    default:
        break;
    }
}

void TEditor::updateEditActions()
{
    // A read-only view disables both Undo and Redo, whatever the history holds.
    const bool editable = !RichEdit1->isReadOnly();
    EUndo->setEnabled(editable && RichEdit1->history().canUndo());
    ERedo->setEnabled(editable && RichEdit1->history().canRedo());
}

// Follows Find's worker. New and Open are disabled while it runs. Each busy start zeroes the bar
// and restarts the 300 ms delay before it appears, and the end stops both timers and hides the bar
// and its Cancel button.
void TEditor::findBusy(bool busy)
{
    // The worker reads the text: nothing may change it or replace it meanwhile.
    for (QAction *a : {FNew, FOpen})
        a->setEnabled(!busy);
    updateEditActions();
    if (busy) {
        FindProgress->setValue(0);
        FindShowProgress->start();
        return;
    }
    FindShowProgress->stop();
    FindTick->stop();
    FindProgress->hide();
    FindCancel->hide();
}

void TEditor::EFindClick()
{
    Find->showFind(false);
}

void TEditor::EReplaceClick()
{
    Find->showFind(true);
}

void TEditor::EFindNextClick()
{
    // When findAgain returns false, the Find box opens instead.
    if (!Find->findAgain(EditorFind::Direction::Forward)) Find->showFind(false);
}

void TEditor::EFindPrevClick()
{
    if (!Find->findAgain(EditorFind::Direction::Backward)) Find->showFind(false);
}

void TEditor::EUndoClick()
{
    undoStep(false);
}

void TEditor::ERedoClick()
{
    undoStep(true);
}

// Does nothing while read-only, while a worker runs, or when there is no step to take. A step of
// fewer than ManyLines lines is taken at once. A larger one is recorded on the worker, without
// painting or cancel, and undoRecorded then brings the view up to date on this thread.
void TEditor::undoStep(bool redo)
{
    NcTextEdit *edit = RichEdit1;
    const EditHistory &history = edit->history();
    if (edit->isReadOnly() || Busy || !(redo ? history.canRedo() : history.canUndo())) return;
    if ((redo ? history.linesToRedo() : history.linesToUndo()) < size_t(ManyLines)) {
        redo ? edit->redo() : edit->undo();
        return;
    }
    const QString caption = redo ? text(EditTextsBase + 2, u"重做") : text(EditTextsBase + 1, u"復原");
    EditHistory::Selection at;
    // at is written on the worker and read only after runWorker returns, by which time the thread
    // has finished.
    runWorker([edit, redo, &at](std::atomic<qsizetype> &, const std::atomic<bool> &) { at = edit->recordUndo(redo); },
              0, false, false, caption + QStringLiteral(" ..."));
    edit->undoRecorded(at, redo);
}

// Applies line changes to the text; an empty list does nothing. Fewer than ManyLines changes are
// applied at once; more are recorded on the worker, and linesRecorded then updates the view.
void TEditor::applyLines(std::vector<EditHistory::LineChange> changes, const QString &caption)
{
    if (changes.empty()) return;
    if (changes.size() < size_t(ManyLines)) {
        RichEdit1->replaceLines(std::move(changes));
        return;
    }
    // Millions of lines take seconds to change: on the worker, the text not painted meanwhile.
    NcTextEdit *edit = RichEdit1;
    // The changes are captured by reference and moved inside the worker, which is safe because
    // runWorker returns only after the thread has ended.
    runWorker([edit, &changes](std::atomic<qsizetype> &,
                               const std::atomic<bool> &) { edit->recordLines(std::move(changes)); },
              0, false, false, caption);
    RichEdit1->linesRecorded();
}

void TEditor::EGoToClick()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("GoToDialog"));
    dialog.setWindowTitle(text(EditTextsBase + 3, u"移至行或單節"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *prompt = new QLabel(text(EditTextsBase + 4, u"行號,或 N 與單節號碼(例如 N1200):"), &dialog);
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("GoToText"));
    prompt->setBuddy(edit);
    auto *message = new QLabel(&dialog);
    message->setObjectName(QStringLiteral("GoToMessage"));
    message->setWordWrap(true);
    QPalette warning = message->palette();
    warning.setColor(QPalette::WindowText, QColor(192, 0, 0));
    message->setPalette(warning);
    message->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(text(11, u"確定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(text(13, u"離開"));
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(message);
    layout->addWidget(buttons);
    // The fixed size lets the dialog grow and shrink as the message appears or hides. Pinning both
    // widths to the prompt's makes a long message wrap instead of widening the dialog.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    edit->setMinimumWidth(prompt->sizeHint().width());
    message->setFixedWidth(prompt->sizeHint().width());

    // Stays -1 unless the target is Found, so a dialog closed any other way moves nothing.
    qsizetype line = -1;
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Only Found closes the dialog. Every other status shows its message and selects the entry, so
    // it can be typed over.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor); // a block may be far down a long program
        const EditorGoTo::Target target = EditorGoTo::find(RichEdit1->document(), edit->text());
        QApplication::restoreOverrideCursor();
        using Status = EditorGoTo::Target::Status;
        switch (target.status) {
        case Status::Found:
            line = target.line;
            return dialog.accept();
        case Status::PastTheEnd:
            message->setText(text(EditTextsBase + 5, u"程式只有 %1 行。")
                                 .arg(QString::number(RichEdit1->document().lineCount())));
            break;
        case Status::BlockNotFound:
            // The block is echoed trimmed and in capitals, so " n120 " is shown as "N120".
            message->setText(text(EditTextsBase + 6, u"找不到單節 %1。").arg(edit->text().trimmed().toUpper()));
            break;
        case Status::NotUnderstood:
            message->setText(text(EditTextsBase + 7, u"請輸入行號,或 N 與單節號碼。"));
            break;
        }
        message->show();
        edit->selectAll();
        edit->setFocus();
    });
    if (dialog.exec() != QDialog::Accepted || line < 0) return;
    RichEdit1->goToLine(line);
    RichEdit1->setFocus(Qt::OtherFocusReason);
}

// The dialog starts in the text's folder when it has a file, and its title names that file, or the
// editor when there is none. TCompare gets the document as it stands together with the Save flag,
// and opens as a window of its own.
void TEditor::FCompareClick()
{
    prepareDialog(CompareDialog);
    if (!FileName.isEmpty()) CompareDialog->setDirectory(QFileInfo(FileName).absolutePath());
    const QString own = FileName.isEmpty() ? text(0, u"程式編輯器") : QDir::toNativeSeparators(FileName);
    CompareDialog->setWindowTitle(text(TCompare::TextsBase + 14, u"選擇要與 %1 比對的檔案").arg(own));
    if (CompareDialog->exec() != QDialog::Accepted) return;
    const QString path = CompareDialog->selectedFiles().value(0);
    if (path.isEmpty()) return;
    auto *compare = new TCompare(); // no owner; it deletes itself when it closes
    compare->setAttribute(Qt::WA_DeleteOnClose);
    compare->setLanguage(language);
    compare->setLanguageName(LanguageName);
    compare->compareText(RichEdit1->document(), FileName, Save, path);
    compare->show();
}

// Without a colour dialog there is nothing to do. The QPointer notices if this editor is deleted
// during the dialog's modal run, and then nothing more is touched. Otherwise the list is read back
// from the dialog and applied.
void TEditor::NColorClick()
{
    if (!Colors) return;
    Colors->setColor(ColorList);
    const QPointer<TEditor> self(this);
    Colors->execFor(this);
    if (!self) return;
    ColorList = Colors->getColor();
    UpeateColor();
}

// Settings are applied only on the first show. With an Option, they come from it: the language
// name from General entry 1, the [Editor] lines, the editor settings and window size 3. Without
// one, setLanguage still runs so the captions and title are set.
void TEditor::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (Shown) return;
    Shown = true;
    if (Option) {
        setLanguageName(Option->getOptionList(TOption::General).value(1));
        setLanguage(Option->getLanguageList(TOption::LangEditor));
        setEditorList(Option->getOptionList(TOption::Editor));
        setWindowsSize(Option->getWindowsSize(3));
    } else {
        setLanguage(language);
    }
    Platform::centreOnWorkArea(this);
    if (!FileName.isEmpty()) {
        const QString path = FileName;
        // The message of a file that cannot be opened comes once the window is up.
        QTimer::singleShot(0, this, [this, path] {
            if (!loadFile(path)) FileName.clear();
            updateTitle();
            updateEncoding();
        });
    }
    RichEdit1->setCaret({});
    RichEdit1->setFocus(Qt::OtherFocusReason);
}

void TEditor::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Refreshes the title each time the window becomes active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) updateTitle();
}

// A running save makes the close retry every 100 ms until the save has ended. A running worker is
// asked to stop when it is cancellable, and runWorker closes the window once it returns. Otherwise
// Find's work is cancelled and the save prompt may keep the window open; on closing, the editor
// settings and window size go back to Option.
void TEditor::closeEvent(QCloseEvent *event)
{
    if (Saving) { // closed again when the save has ended
        event->ignore();
        QTimer::singleShot(100, this, &TEditor::close);
        return;
    }
    if (Busy) { // the work stops first (when it can); the window closes then
        if (StopWork) *StopWork = true;
        CloseWhenDone = true;
        event->ignore();
        return;
    }
    Find->cancelWork();
    if (Save && savePrompt() == Answer::Cancel) {
        event->ignore();
        return;
    }
    if (Option) {
        Option->setOptionList(TOption::Editor, getEditorList());
        Option->setWindowsSize(3, getWindowsSize());
    }
    event->accept();
}

// The text, the menus and the toolbar (found by its object name) are all disabled together, so no
// edit can reach the text while a worker uses it.
void TEditor::setBusy(bool busy)
{
    // While the worker reads the text, nothing may change it.
    Busy = busy;
    RichEdit1->setEnabled(!busy);
    menuBar()->setEnabled(!busy);
    if (QToolBar *bar = findChild<QToolBar *>(QStringLiteral("ToolBar1"))) bar->setEnabled(!busy);
}

// Runs work on a QThread and waits in a nested event loop until it finishes. With a total, the bar
// shows done in thousandths: 50,000 of 200,000 lines gives 250. Cancel only sets stop, which work
// must poll. The locals the thread and lambdas use live until wait() returns. It returns false
// when stopped or when a close is pending.
bool TEditor::runWorker(const WorkerJob &work, qsizetype total, bool cancellable, bool painting,
                        const QString &caption)
{
    std::atomic<qsizetype> done{0};
    std::atomic<bool> stop{false};
    QThread *worker = QThread::create([&work, &done, &stop] { work(done, stop); });
    // Without a total the bar only shows that the work goes on.
    QProgressDialog progress(caption, QString(), 0, total > 0 ? 1000 : 0, this);
    progress.setObjectName(QStringLiteral("EditorWork"));
    progress.setWindowTitle(text(0, u"程式編輯器"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(ProgressDelayMs);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    if (cancellable) progress.setCancelButton(new QPushButton(text(13, u"離開"), &progress));
    connect(&progress, &QProgressDialog::canceled, this, [&stop] { stop = true; });
    QTimer poll;
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (total > 0) progress.setValue(int(done * 1000 / total));
    });
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);

    setBusy(true);
    // A worker that changes the text: the text is not painted meanwhile (it shows as it was).
    if (!painting) RichEdit1->setUpdatesEnabled(false);
    // Lets closeEvent ask a cancellable worker to stop; a worker without cancel gets none.
    StopWork = cancellable ? &stop : nullptr;
    // Shown after a moment, also when there is no total to set (the box shows itself only on a value).
    if (ProgressDelayMs <= 0)
        progress.show();
    else
        QTimer::singleShot(ProgressDelayMs, &progress, [&progress] { progress.show(); });
    worker->start();
    poll.start();
    loop.exec();
    // The loop has quit on finished; wait() makes sure the thread is done before it is deleted.
    worker->wait();
    delete worker;
    StopWork = nullptr;
    poll.stop();
    // Read before close(), whose canceled signal would set stop.
    const bool stopped = stop;
    progress.close(); // (which tells `canceled`)
    RichEdit1->setUpdatesEnabled(true);
    setBusy(false);
    // A close asked for during the work is carried out now, and false tells the caller not to use
    // the result.
    if (CloseWhenDone) {
        CloseWhenDone = false;
        QTimer::singleShot(0, this, &QWidget::close);
        return false;
    }
    return !stopped;
}

// Lists each reported jump line, numbered from 1, with its text. "..." is added when there are
// more jumps than listed lines, and Cancel is the default answer.
bool TEditor::confirmJumps(const EditorRenumber::Result &result, bool remove)
{
    QString message =
        text(RenumberTextsBase + 7,
             u"程式有 %1 個單節跳到 N 號碼(GOTO、M97 P、M99 P),改變後它們會跳到別的單節或找不到目標:")
            .arg(QString::number(result.jumpCount));
    for (qsizetype line : result.jumpLines)
        message += QLatin1Char('\n') +
                   text(RenumberTextsBase + 8, u"第 %1 行:").arg(QString::number(line + 1)) +
                   QLatin1Char(' ') + RichEdit1->document().line(line).trimmed();
    if (result.jumpCount > qsizetype(result.jumpLines.size())) message += QStringLiteral("\n...");
    message += QLatin1Char('\n') + (remove ? text(RenumberTextsBase + 10, u"仍要移除 N 號碼嗎?")
                                           : text(RenumberTextsBase + 9, u"仍要重新編號嗎?"));
    QMessageBox box(QMessageBox::Warning, text(RenumberTextsBase, u"重新編號"), message,
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("RenumberJumps"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

// The dialog's settings are remembered for the next time. The renumbering runs on the worker,
// cancellable and with painting, counting progress in lines. A number past the controller's limit
// leaves the text unchanged and shows the line counted from 1. Jumps to N numbers ask first, and
// the changes then go through applyLines.
void TEditor::ERenumberClick()
{
    if (Busy) return;
    TRenumber dialog([this](int k, const char16_t *builtIn) { return text(k, builtIn); }, RenumberTextsBase,
                     this);
    dialog.setSettings(RenumberSettings);
    if (dialog.exec() != QDialog::Accepted) return;
    RenumberSettings = dialog.settings();
    // The worker reads the text while the window paints it (both only read it).
    EditorRenumber::Result result;
    const EditorDocument &doc = RichEdit1->document();
    const EditorRenumber::Settings settings = RenumberSettings;
    const bool read = runWorker(
        [&result, &doc, &settings](std::atomic<qsizetype> &done, const std::atomic<bool> &stop) {
            // Reports the lines done so far; returning false once stop is set ends the
            // renumbering.
            result = EditorRenumber::renumber(doc, settings, [&done, &stop](qsizetype lines, qsizetype) {
                done = lines;
                return !stop;
            });
        },
        doc.lineCount(), true, true, text(RenumberTextsBase + 5, u"正在重新編號 ..."));
    // A false from runWorker covers both a cancel and a close that is waiting.
    if (!read || result.status == EditorRenumber::Result::Status::Cancelled) return;
    if (result.status == EditorRenumber::Result::Status::TooLarge) {
        showError(text(RenumberTextsBase + 6, u"第 %1 行會得到 N%2,但控制器只接受到 N%3 "
                                              u"的單節號碼。程式沒有改變;請用較小的起始號碼或間隔。")
                      .arg(QString::number(result.tooLargeLine + 1), QString::number(result.tooLargeNumber),
                           QString::number(RenumberSettings.maxNumber)));
        return;
    }
    if (result.jumpCount > 0 && !confirmJumps(result, RenumberSettings.remove)) return;
    applyLines(std::move(result.changes), text(RenumberTextsBase + 5, u"正在重新編號 ..."));
    RichEdit1->setFocus(Qt::OtherFocusReason);
}

// Only a save over the watched file asks. It asks when an earlier change was kept (DiskNewer) or
// when the file has changed on disk since, and No is the default answer.
bool TEditor::overwriteAllowed(const QString &path)
{
    if (DiskWatch->path().isEmpty() || QFileInfo(path).absoluteFilePath() != DiskWatch->path()) return true;
    if (!DiskNewer && !DiskWatch->changedOnDisk()) return true;
    QMessageBox box(QMessageBox::Warning, text(0, u"程式編輯器"),
                    text(DiskTextsBase + 6, u"檔案 %1 在這裡開啟後已被其他程式修改。要用這裡的文字覆蓋它嗎?")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("DiskOverwrite"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TEditor::reload()
{
    const qsizetype line = RichEdit1->caret().line;
    Save = false;
    if (!loadFile(FileName)) FileName.clear();
    updateTitle();
    UpeateColor();
    if (line > 0) RichEdit1->goToLine(std::min(line, RichEdit1->document().lineCount() - 1));
}

// Postponed while a worker runs or a modal box is open, and asked again after the quiet period,
// with removal judged from whether the file exists by then. A removed file is only reported. A
// changed file offers a reload: Yes is the default when there are no unsaved changes, otherwise
// Keep is both the default and the escape button.
void TEditor::diskChanged(bool removed)
{
    if (FileName.isEmpty()) return;
    if (Busy || QApplication::activeModalWidget()) {
        // Asked once the operator is done with what is open now.
        QTimer::singleShot(EditorDiskWatch::DefaultQuietMs, this,
                           [this] { diskChanged(!QFileInfo::exists(FileName)); }); // as it is by then
        return;
    }
    const QString shown = QDir::toNativeSeparators(FileName);
    if (removed) {
        DiskWatch->acknowledge();
        QMessageBox box(
            QMessageBox::Warning, text(0, u"程式編輯器"),
            text(DiskTextsBase + 5, u"檔案 %1 已被刪除或移走。文字仍在這裡,儲存檔案會再寫入它。").arg(shown),
            QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("DiskRemoved"));
        box.exec();
        return;
    }
    const QString told = text(DiskTextsBase, u"檔案 %1 已被其他程式修改。").arg(shown) + QLatin1Char('\n');
    bool takeIn = false;
    if (!Save) {
        QMessageBox box(QMessageBox::Question, text(0, u"程式編輯器"),
                        told + text(DiskTextsBase + 1, u"要重新載入嗎?"), QMessageBox::Yes | QMessageBox::No,
                        this);
        box.setObjectName(QStringLiteral("DiskChanged"));
        box.setDefaultButton(QMessageBox::Yes);
        takeIn = box.exec() == QMessageBox::Yes;
    } else {
        QMessageBox box(QMessageBox::Warning, text(0, u"程式編輯器"),
                        told + text(DiskTextsBase + 2,
                                    u"這裡的修改尚未儲存。要重新載入(放棄這裡的修改),還是保留這裡的修改?"),
                        QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("DiskChanged"));
        QPushButton *again =
            box.addButton(text(DiskTextsBase + 3, u"重新載入"), QMessageBox::DestructiveRole);
        again->setObjectName(QStringLiteral("DiskReload"));
        QPushButton *keep = box.addButton(text(DiskTextsBase + 4, u"保留修改"), QMessageBox::RejectRole);
        keep->setObjectName(QStringLiteral("DiskKeep"));
        box.setDefaultButton(keep);
        box.setEscapeButton(keep);
        box.exec();
        takeIn = box.clickedButton() == again;
    }
    if (takeIn) return reload();
    // Keeping the text acknowledges the change, so it is not reported again.
    DiskWatch->acknowledge();
    DiskNewer = true; // the next save asks before writing over it
}
