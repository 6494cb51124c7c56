#include "UnitEditor.h"

#include "EditorDiskWatch.h"
#include "EditorGoTo.h"
#include "EditorRules.h"
#include "FileDialogs.h"
#include "LanguageText.h"
#include "MaskFilter.h"
#include "NcTextEdit.h"
#include "PlatformGui.h"
#include "UnitColorDialogs.h"
#include "UnitOption.h"
#include "UnitRenumber.h"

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
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QAction *commandAction(QMenu *menu, const char *name, const QString &caption, int tag)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setData(tag);
    return action;
}

} // namespace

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
    NFile->addSeparator();
    FExit = commandAction(NFile, "FExit", QStringLiteral("結束(&X)"), 4);
    FOpen->setShortcut(QKeySequence::Open);
    FSave1->setShortcut(QKeySequence::Save);
    for (QAction *a : {FNew, FOpen, FSave1, FSave2, FExit})
        connect(a, &QAction::triggered, this, [this, a] { MenuClick(a->data().toInt()); });
    NEdit = menuBar()->addMenu(QStringLiteral("編輯(&E)"));
    NEdit->setObjectName(QStringLiteral("NEdit"));
    EUndo = NEdit->addAction(QStringLiteral("復原(&U)"), this, &TEditor::EUndoClick);
    EUndo->setObjectName(QStringLiteral("EUndo"));
    EUndo->setShortcut(Qt::CTRL | Qt::Key_Z);
    ERedo = NEdit->addAction(QStringLiteral("重做(&R)"), this, &TEditor::ERedoClick);
    ERedo->setObjectName(QStringLiteral("ERedo"));
    ERedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    NEdit->addSeparator();
    EGoTo = NEdit->addAction(QStringLiteral("移至行或單節(&G)..."), this, &TEditor::EGoToClick);
    EGoTo->setObjectName(QStringLiteral("EGoTo"));
    EGoTo->setShortcut(Qt::CTRL | Qt::Key_G);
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
    connect(RichEdit1, &NcTextEdit::textEdited, this, [this] {
        Save = !RichEdit1->history().atSaved();
        updateEditActions();
    });

    const auto fileDialog = [this](const char *name, QFileDialog::AcceptMode mode) {
        auto *dialog = new QFileDialog(this);
        dialog->setObjectName(QLatin1String(name));
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setAcceptMode(mode);
        dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                            : QFileDialog::ExistingFile);
        connect(dialog, &QFileDialog::filterSelected, dialog,
                [dialog](const QString &filter) { dialog->setDefaultSuffix(DefaultSuffixFor(filter)); });
        Platform::makeFileDialogReadable(dialog);
        return dialog;
    };
    DiskWatch = new EditorDiskWatch(this);
    connect(DiskWatch, &EditorDiskWatch::changed, this, [this] { diskChanged(false); });
    connect(DiskWatch, &EditorDiskWatch::removed, this, [this] { diskChanged(true); });

    OpenDialog1 = fileDialog("OpenDialog1", QFileDialog::AcceptOpen);
    SaveDialog1 = fileDialog("SaveDialog1", QFileDialog::AcceptSave);

    ColorList = EditorRules::defaultColourList();
    UpeateColor();
    applyFont();
    OptionEnvironment env;
    env.workArea = Platform::workArea();
    setWindowsSize(getWindowsSizeDefault(env));
    updateEditActions();
}

QStringList TEditor::getDefault(const OptionEnvironment &env)
{
    return OptionDefaults::editorValues() << getWindowsSizeDefault(env);
}

QString TEditor::getWindowsSizeDefault(const OptionEnvironment &env)
{
    return OptionDefaults::editorWindowsSize(env);
}

QString TEditor::text(int position, const char16_t *builtIn) const
{
    return LanguageText(language, position, QString::fromUtf16(builtIn));
}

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
    NEdit->setTitle(text(EditTextsBase, u"編輯") + QStringLiteral("(&E)"));
    EUndo->setText(text(EditTextsBase + 1, u"復原") + QStringLiteral("(&U)"));
    ERedo->setText(text(EditTextsBase + 2, u"重做") + QStringLiteral("(&R)"));
    EGoTo->setText(text(EditTextsBase + 3, u"移至行或單節") + QStringLiteral("(&G)..."));
    ERenumber->setText(text(RenumberTextsBase, u"重新編號") + QStringLiteral("(&N)..."));
    updateTitle();
}

void TEditor::setEditorList(const QStringList &lines)
{
    const QString size = lines.value(0, QString::number(EditorRules::DefaultFontSize));
    if (FontComboBox->findText(size) < 0) FontComboBox->addItem(size);
    FontComboBox->setCurrentText(size);
    bool ok = false;
    const int number = lines.value(1).toInt(&ok);
    const EditorRules::FontStyle style =
        EditorRules::styleFromNumber(ok ? number : EditorRules::DefaultStyleNumber);
    FontStyle1->setChecked(style.bold);
    FontStyle2->setChecked(style.italic);
    FontStyle3->setChecked(style.underline);
    setColorList(lines.value(2, EditorRules::defaultColourText()));
    applyFont();
    RichEdit1->setCaret({});
}

QStringList TEditor::getEditorList() const
{
    return {FontComboBox->currentText(), QString::number(getFontStyle()), getColorList()};
}

int TEditor::getFontStyle() const
{
    return EditorRules::numberFromStyle(
        {FontStyle1->isChecked(), FontStyle2->isChecked(), FontStyle3->isChecked()});
}

void TEditor::setColorList(const QString &list)
{
    ColorList = list.split(QLatin1Char(','));
    UpeateColor();
    // Texts that are no colour are told once, when the list is applied.
    QList<EditorRules::UnreadableColour> unreadable;
    EditorRules::coloursFromList(ColorList, &unreadable);
    if (unreadable.isEmpty()) return;
    const QString message = text(22, u"下列字母的顏色設定無法讀取,改用預設顏色:") + QLatin1Char('\n') +
                            EditorRules::unreadableColoursText(unreadable);
    QTimer::singleShot(0, this, [this, message] { showError(message); });
}

QString TEditor::getColorList() const
{
    return ColorList.join(QLatin1Char(','));
}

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
    FilterText = MaskFilterText(masks);
}

void TEditor::setFileName(const QString &path)
{
    FileName = path;
}

void TEditor::setPathExt(const QString &folder, const QString &mask, int index)
{
    SelectPath = folder;
    SelectExt = mask;
    SelectIndex = index;
}

void TEditor::UpeateColor()
{
    const QList<EditorRules::ColourValue> values = EditorRules::coloursFromList(ColorList);
    std::array<QColor, 26> colours;
    for (int i = 0; i < 26; ++i)
        colours[i] = ColourFromValue(values.at(i));
    RichEdit1->setLetterColours(colours);
}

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
    setWindowTitle(FileName.isEmpty() ? name : QDir::toNativeSeparators(FileName) + QLatin1Char('-') + name);
}

void TEditor::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, text(20, u"錯誤"), message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("EditorError"));
    box.exec();
}

bool TEditor::loadFile(const QString &path)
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
    const EditorDocument::LoadResult result =
        RichEdit1->document().load(path, EditorDocument::MaxFileSize, [&progress](qint64 done, qint64 total) {
            progress.setValue(int(done * 1000 / std::max<qint64>(1, total)));
            return !progress.wasCanceled();
        });
    progress.close();
    RichEdit1->documentReset();
    updateEditActions();
    QApplication::restoreOverrideCursor();
    DiskNewer = false;
    if (result.status == EditorDocument::LoadStatus::Ok)
        DiskWatch->watch(path);
    else
        DiskWatch->stop();
    switch (result.status) {
    case EditorDocument::LoadStatus::Ok:
        return true;
    case EditorDocument::LoadStatus::Cancelled:
        break;
    case EditorDocument::LoadStatus::Missing:
        showError(text(17, u"找不到檔案 %1,它可能已被移動或刪除。").arg(shown));
        break;
    case EditorDocument::LoadStatus::NotReadable:
        showError(text(14, u"無法讀取檔案 %1:").arg(shown) + QLatin1Char('\n') + result.error);
        break;
    case EditorDocument::LoadStatus::NotText:
        showError(text(15, u"%1 不是文字檔(含有 NUL 字元),無法編輯。").arg(shown));
        break;
    case EditorDocument::LoadStatus::TooLarge:
        showError(text(16, u"%1 太大,編輯器最多開啟 %2 MB 的檔案。")
                      .arg(shown, QString::number(EditorDocument::MaxFileSize / (1024 * 1024))));
        break;
    }
    return false;
}

bool TEditor::saveTo(const QString &path)
{
    if (!overwriteAllowed(path)) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const EditorDocument::SaveResult result = RichEdit1->document().save(path);
    QApplication::restoreOverrideCursor();
    if (result.ok) {
        Save = false;
        RichEdit1->markSaved();
        DiskWatch->watch(path); // what we wrote is no change of another program
        DiskNewer = false;
        return true;
    }
    if (result.badLine >= 0) {
        RichEdit1->setCaret({result.badLine, 0});
        showError(text(19, u"第 %1 行的字元「%2」無法用這個檔案的編碼寫入,檔案沒有儲存。")
                      .arg(QString::number(result.badLine + 1), QString(result.badCharacter)));
    } else {
        showError(text(18, u"無法儲存檔案 %1:").arg(QDir::toNativeSeparators(path)) + QLatin1Char('\n') +
                  result.error);
    }
    return false;
}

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

bool TEditor::SaveFile()
{
    prepareDialog(SaveDialog1);
    if (SaveDialog1->exec() != QDialog::Accepted) return false; // the text stays modified
    const QString path = SaveDialog1->selectedFiles().value(0);
    if (path.isEmpty() || !saveTo(path)) return false;
    FileName = path;
    updateTitle();
    return true;
}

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
    switch (tag) {
    case 0: // New
        if (Save && savePrompt() == Answer::Cancel) return;
        RichEdit1->document().clear();
        RichEdit1->documentReset();
        updateEditActions();
        DiskWatch->stop();
        DiskNewer = false;
        FileName.clear();
        Save = false;
        updateTitle();
        break;
    case 1: { // Open
        if (Save && savePrompt() == Answer::Cancel) return;
        prepareDialog(OpenDialog1);
        if (OpenDialog1->exec() == QDialog::Accepted) {
            const QString path = OpenDialog1->selectedFiles().value(0);
            Save = false;
            FileName = loadFile(path) ? path : QString();
        }
        updateTitle();
        UpeateColor();
        break;
    }
    case 2: // Save
        if (FileName.isEmpty())
            SaveFile();
        else
            saveTo(FileName);
        break;
    case 3: // Save As
        SaveFile();
        break;
    case 4: // Exit
        close();
        break;
    default:
        break;
    }
}

void TEditor::updateEditActions()
{
    EUndo->setEnabled(RichEdit1->history().canUndo());
    ERedo->setEnabled(RichEdit1->history().canRedo());
}

void TEditor::EUndoClick()
{
    RichEdit1->undo();
}

void TEditor::ERedoClick()
{
    RichEdit1->redo();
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
    edit->setMinimumWidth(prompt->sizeHint().width());
    message->setFixedWidth(prompt->sizeHint().width());

    qsizetype line = -1;
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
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

void TEditor::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (Shown) return;
    Shown = true;
    if (Option) {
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
        });
    }
    RichEdit1->setCaret({});
    RichEdit1->setFocus(Qt::OtherFocusReason);
}

void TEditor::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) updateTitle();
}

void TEditor::closeEvent(QCloseEvent *event)
{
    if (Busy) { // the renumbering stops first; the window closes then
        if (StopRenumber) *StopRenumber = true;
        CloseWhenDone = true;
        event->ignore();
        return;
    }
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

void TEditor::setBusy(bool busy)
{
    // While the worker reads the text, nothing may change it.
    Busy = busy;
    RichEdit1->setEnabled(!busy);
    menuBar()->setEnabled(!busy);
    if (QToolBar *bar = findChild<QToolBar *>(QStringLiteral("ToolBar1"))) bar->setEnabled(!busy);
}

bool TEditor::runWorker(const WorkerJob &work, qsizetype total, bool cancellable, bool painting)
{
    std::atomic<qsizetype> done{0};
    std::atomic<bool> stop{false};
    QThread *worker = QThread::create([&work, &done, &stop] { work(done, stop); });
    // Without a total the bar only shows that the work goes on.
    QProgressDialog progress(text(RenumberTextsBase + 5, u"正在重新編號 ..."), QString(), 0,
                             total > 0 ? 1000 : 0, this);
    progress.setObjectName(QStringLiteral("RenumberProgress"));
    progress.setWindowTitle(text(RenumberTextsBase, u"重新編號"));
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
    StopRenumber = cancellable ? &stop : nullptr;
    worker->start();
    poll.start();
    loop.exec();
    worker->wait();
    delete worker;
    StopRenumber = nullptr;
    poll.stop();
    const bool stopped = stop;
    progress.close(); // (which tells `canceled`)
    RichEdit1->setUpdatesEnabled(true);
    setBusy(false);
    if (CloseWhenDone) {
        CloseWhenDone = false;
        QTimer::singleShot(0, this, &QWidget::close);
        return false;
    }
    return !stopped;
}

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
            result = EditorRenumber::renumber(doc, settings, [&done, &stop](qsizetype lines, qsizetype) {
                done = lines;
                return !stop;
            });
        },
        doc.lineCount(), true, true);
    if (!read || result.status == EditorRenumber::Result::Status::Cancelled) return;
    if (result.status == EditorRenumber::Result::Status::TooLarge) {
        showError(text(RenumberTextsBase + 6, u"第 %1 行會得到 N%2,但控制器只接受到 N%3 "
                                              u"的單節號碼。程式沒有改變;請用較小的起始號碼或間隔。")
                      .arg(QString::number(result.tooLargeLine + 1), QString::number(result.tooLargeNumber),
                           QString::number(RenumberSettings.maxNumber)));
        return;
    }
    if (result.jumpCount > 0 && !confirmJumps(result, RenumberSettings.remove)) return;
    if (!result.changes.empty()) {
        // Millions of lines take seconds to change: on the worker too, the text not painted meanwhile.
        std::vector<EditHistory::LineChange> changes = std::move(result.changes);
        NcTextEdit *edit = RichEdit1;
        runWorker([edit, &changes](std::atomic<qsizetype> &,
                                   const std::atomic<bool> &) { edit->recordLines(std::move(changes)); },
                  0, false, false);
        RichEdit1->linesRecorded();
    }
    RichEdit1->setFocus(Qt::OtherFocusReason);
}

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
    DiskWatch->acknowledge();
    DiskNewer = true; // the next save asks before writing over it
}
