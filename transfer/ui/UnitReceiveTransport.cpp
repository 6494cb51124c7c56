/*
 * A receive window takes programs from a serial port and saves them. The first show creates the
 * target file and opens the port. Each chunk of bytes goes to ReceivedPrograms, whose events
 * (saved, save failed, began) drive the program list, while a throttled redraw shows the current
 * program's lines. Timer1 retries held-back disk writes and closes the window once everything is
 * saved. Leaving, losing the port or closing keeps whatever waits and says where, or keeps the
 * window open when something could be kept nowhere. setPortSetting and setFileName must come
 * before the first show, since FormShow reads Setting and FileName only once.
 */
#include "UnitReceiveTransport.h"

#include "FileDialogs.h"
#include "LanguageText.h"
#include "PlatformGui.h"
#include "SerialLink.h"
#include "TransferMessage.h"
#include "TransferProgress.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Positions of the window's texts in the language lines and in builtInTexts, so each value selects
// a line by its place: changing a number shows a different text.
enum Line
{
    TitleLine = 0,
    ParameterLine = 1,
    CannotOpenLine = 2,
    TargetLine = 3,
    CountLine = 4,
    HeadingLine = 5,
    LeaveLine = 6,
    SaveAsLine = 8,
    CaptionLine = 9,
    FlowLine = 10,
    PortLostLine = 11,
    CannotWriteLine = 12,
    KeptPartialLine = 13,
    NothingKeptLine = 14,
    DiskRefusesLine = 15, // no longer used: OnDiskLine says more
    CouldNotSaveLine = 16,
    NameAndReasonLine = 17,
    FolderGoneLine = 18,
    FolderMissingLine = 19,
    NameIsFolderLine = 20,
    NoPermissionLine = 21,
    DiskFullLine = 22,
    ReadOnlyDiskLine = 23,
    StaysHereLine = 24,
    ProgramsLine = 25,
    NotSavedRowLine = 26,
    ReceivingRowLine = 27,
    SavedRowLine = 28,
    UnsavedQuestionLine = 29,
    SaveBeforeClosingLine = 30,
    KeepAndCloseLine = 31,
    CancelLine = 32,
    KeptLine = 33,
    CouldNotKeepLine = 34,
    WindowStaysLine = 35,
    OnDiskLine = 36,
    LostLine = 37,
    AllLostLine = 38,
    LeftoverLine = 39
};

// Fallback texts indexed by Line, used for any line that the language list does not supply; the
// order must stay in step with the enum values.
const QStringList &builtInTexts()
{
    static const QStringList t{
        QStringLiteral("接收檔案"),
        QStringLiteral("傳輸設定"),
        QStringLiteral("無法開啟連接埠"),
        QStringLiteral("儲存路徑"),
        QStringLiteral("接收字元數"),
        QStringLiteral("接受字元"),
        QStringLiteral("離開"),
        QStringLiteral("有一個程式尚未儲存，機器送來的新程式沒有接收。請先用「另存新檔」儲存等待中的程式。"),
        QStringLiteral("另存新檔..."),
        QStringLiteral("訊息"),
        QStringLiteral("流量控制"),
        QStringLiteral("連接埠中斷:%1"),
        QStringLiteral("無法在此寫入檔案 %1，因此不接收:%2"),
        QStringLiteral("程式沒有結束。已收到的 %1 字元保存在 %2，目標檔案沒有變更。"),
        QStringLiteral("程式沒有結束，也沒有收到任何字元，沒有保存任何東西。"),
        QStringLiteral("無法寫入 %1:%2。收到的字元暫存在記憶體中。"),
        QStringLiteral("無法儲存程式"),
        QStringLiteral("%1:%2"),
        QStringLiteral("資料夾 %1 已經不存在"),
        QStringLiteral("資料夾 %1 不存在"),
        QStringLiteral("已經有同名的資料夾"),
        QStringLiteral("沒有寫入資料夾 %1 的權限"),
        QStringLiteral("磁碟已滿"),
        QStringLiteral("磁碟是唯讀的"),
        QStringLiteral("收到的程式仍在此視窗中，可用「另存新檔...」儲存到別處。"),
        QStringLiteral("已接收的程式(選取尚未儲存的程式，再按「另存新檔...」):"),
        QStringLiteral("%1:%2 字元，尚未儲存"),
        QStringLiteral("%1:%2 字元，接收中"),
        QStringLiteral("%1:%2 字元，已儲存為 %3"),
        QStringLiteral("以下程式尚未儲存:"),
        QStringLiteral("要在關閉視窗前用「另存新檔..."
                       "」儲存嗎？「保留並關閉」會把每個程式存成單獨的檔案，並告訴你位置。"),
        QStringLiteral("保留並關閉"),
        QStringLiteral("取消"),
        QStringLiteral("尚未儲存的程式 %1 保留在 %2。"),
        QStringLiteral("無法保留程式"),
        QStringLiteral("視窗保持開啟，收到的程式沒有遺失。"),
        QStringLiteral("%1:%3 字元中有 %2 字元已寫入磁碟，在 %4(%5)。其餘的字元暫存在記憶體中，"
                       "磁碟有空間時會自動寫入；請保持此視窗開啟。"),
        QStringLiteral("%1:%2 字元無法寫入(%3)，已遺失；磁碟上的 %4 字元保存在 %5。"),
        QStringLiteral("%1:%2 字元無法寫入(%3)，已遺失；磁碟上沒有此程式的任何字元。"),
        QStringLiteral("上次沒有結束的接收留下了 %1，已保存為 %2(%3 字元)。")};
    return t;
}

// Paths shown to the operator use the platform's own separators.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

// Own top-level window, deleted when it closes. Timer1 ticks every 100 ms for disk retries and the
// all-saved check. Refresh is single-shot at 33 ms, so a burst of received chunks redraws the list
// at most about thirty times a second.
TReceiveTransport::TReceiveTransport(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TReceiveTransport"));
    resize(560, 480);

    ToolButton1 = new QToolButton(this);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SaveAsButton = new QToolButton(this);
    SaveAsButton->setObjectName(QStringLiteral("SaveAsButton"));
    SaveAsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SaveAsButton->setVisible(false);
    WaitingText = NewWarningLabel(this, QStringLiteral("WaitingText"));
    ProgramList = new QListWidget(this);
    ProgramList->setObjectName(QStringLiteral("ProgramList"));
    // Tall enough for six rows of text, so many programs scroll instead of pushing the capture
    // list away.
    ProgramList->setMaximumHeight(ProgramList->fontMetrics().height() * 6);
    ProgramList->setVisible(false);
    WriteError = NewWarningLabel(this, QStringLiteral("WriteError"));
    StaticText1 = new QLabel(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText2 = new QLabel(this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText3 = new QLabel(this);
    StaticText3->setObjectName(QStringLiteral("StaticText3"));
    StaticText4 = new QLabel(this);
    StaticText4->setObjectName(QStringLiteral("StaticText4"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setUniformItemSizes(true);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Refresh = new QTimer(this);
    Refresh->setSingleShot(true);
    Refresh->setInterval(33);
    connect(Refresh, &QTimer::timeout, this, &TReceiveTransport::showCapture);

    auto *top = new QHBoxLayout;
    top->addWidget(ToolButton1);
    top->addWidget(SaveAsButton);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(StaticText1);
    layout->addWidget(StaticText2);
    layout->addWidget(StaticText3);
    layout->addWidget(WaitingText);
    layout->addWidget(ProgramList);
    layout->addWidget(WriteError);
    layout->addWidget(StaticText4);
    layout->addWidget(ListBox1, 1);

    // Built-in texts apply until the caller sets a language.
    setLanguage(QStringList());
    ComPort1 = std::make_unique<SerialLink>();
    connect(ComPort1.get(), &SerialLink::received, this, &TReceiveTransport::ComPort1RxChar);
    connect(ComPort1.get(), &SerialLink::lost, this, &TReceiveTransport::ComPort1Lost);
    // A port that fails to open ends the window once the operator has read why.
    connect(ComPort1.get(), &SerialLink::opened, this, [this](bool ok, const QString &error) {
        if (!ok)
            ShowCaptionedTransferMessage(this, caption(),
                                         TransferSetting::cannotOpenText(text(CannotOpenLine), error),
                                         [this] { close(); });
    });
    connect(ToolButton1, &QToolButton::clicked, this, &TReceiveTransport::ExitClick);
    connect(SaveAsButton, &QToolButton::clicked, this, &TReceiveTransport::SaveAsClick);
    connect(Timer1, &QTimer::timeout, this, &TReceiveTransport::Timer1Timer);
    Timer1->start();
}

TReceiveTransport::~TReceiveTransport()
{
    // The port is closed explicitly so no more received signals arrive during destruction.
    if (ComPort1) ComPort1->close();
}

QString TReceiveTransport::text(int line) const
{
    // QStringList::value gives an empty default for a line past the built-in list.
    return LanguageText(language, line, builtInTexts().value(line));
}

// The caption of the window's messages.
QString TReceiveTransport::caption() const
{
    return LanguageText(language, CaptionLine, QStringLiteral("message"));
}

// Only the labels fixed for the whole session are set here; the title, parameter line and target
// are filled in FormShow from the port setting and file name.
void TReceiveTransport::setLanguage(const QStringList &lines)
{
    language = lines;
    StaticText3->setText(text(CountLine) + QStringLiteral(":"));
    StaticText4->setText(text(HeadingLine) + QStringLiteral(":"));
    ToolButton1->setText(text(LeaveLine));
    WaitingText->setText(text(ProgramsLine));
    SaveAsButton->setText(text(SaveAsLine));
}

void TReceiveTransport::setPortSetting(const QString &textOfSetting)
{
    // The flow control is copied out of the parsed setting for the window's own use.
    Setting = TransferSetting::fromText(textOfSetting);
    FlowControl = Setting.FlowControl;
}

void TReceiveTransport::setFileName(const QString &path)
{
    FileName = path;
}

void TReceiveTransport::setSavedSink(std::function<void(const QString &)> sink)
{
    SavedSink = std::move(sink);
}

bool TReceiveTransport::isPortOpen() const
{
    return ComPort1 && ComPort1->isOpen();
}

// Runs FormShow on the first show only, so showing the window again (for example after minimizing)
// neither creates the file again nor reopens the port.
void TReceiveTransport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (Shown) return;
    Shown = true;
    FormShow();
}

void TReceiveTransport::FormShow()
{
    Platform::centreOnWorkArea(this);
    setWindowTitle(Setting.title(text(TitleLine)));
    StaticText2->setText(Setting.parameterLine(text(ParameterLine), text(FlowLine)));
    StaticText1->setText(text(TargetLine) + QStringLiteral(":") + FileName);
    // The file is created before the first character is taken: a folder that
    // cannot be written is told now, not at the end of the punch.
    FileProblem problem;
    // The record place must be set before start, which creates the target file and returns false
    // with the problem filled in when it cannot.
    Programs.setRecordPlace(TransferPlace::fromFields(Setting.Port));
    if (!Programs.start(FileName, &problem)) {
        ShowCaptionedTransferMessage(
            this, caption(), text(CannotWriteLine).arg(QFileInfo(FileName).fileName(), reasonText(problem)),
            [this] { close(); });
        return;
    }
    // Only after start can leftovers from an earlier interrupted receive be reported.
    showLeftovers();
    // The port opens without holding the window (a device server's name may
    // take seconds to look up); a failure arrives as opened().
    QString message;
    if (!Setting.openAsync(*ComPort1, &message))
        ShowCaptionedTransferMessage(this, caption(), message, [this] { close(); });
}

// Turns a file problem into the operator's words; None and Other fall through to the system's
// message.
QString TReceiveTransport::reasonText(const FileProblem &problem) const
{
    switch (problem.kind) {
    case FileProblem::FolderGone:
        return text(FolderGoneLine).arg(problem.folder);
    case FileProblem::FolderMissing:
        return text(FolderMissingLine).arg(problem.folder);
    case FileProblem::NameIsFolder:
        return text(NameIsFolderLine);
    case FileProblem::NoPermission:
        return text(NoPermissionLine).arg(problem.folder);
    case FileProblem::DiskFull:
        return text(DiskFullLine);
    case FileProblem::ReadOnlyDisk:
        return text(ReadOnlyDiskLine);
    case FileProblem::None:
    case FileProblem::Other:
        break;
    }
    return problem.system; // the system's own words
}

QString TReceiveTransport::programName(int program) const
{
    return QFileInfo(Programs.program(program).target).fileName();
}

// Keeps what arrived of an unfinished program and returns the sentence that tells it, or an empty
// string when no program had begun, so callers add nothing. Example: count 1,000, lost 200, with a
// kept file, gives LostLine saying 200 lost and 800 on disk at that path. When nothing was lost or
// kept and there is no problem, the result is NothingKeptLine.
QString TReceiveTransport::keepUnfinished(bool evenPartly)
{
    const QString name = QFileInfo(Programs.currentCapture().target()).fileName();
    const ReceivedPrograms::Unfinished u = Programs.keepUnfinished(evenPartly);
    if (!u.begun) return QString();
    const auto grouped = [](qint64 n) { return TransferProgress::groupedNumber(n); };
    if (u.lost > 0 && u.kept)
        return text(LostLine).arg(name, grouped(u.lost), reasonText(u.problem), grouped(u.count - u.lost),
                                  native(*u.kept));
    if (u.lost > 0) return text(AllLostLine).arg(name, grouped(u.lost), reasonText(u.problem));
    if (u.kept) return text(KeptPartialLine).arg(TransferProgress::groupedNumber(u.count), native(*u.kept));
    if (u.problem.isNone()) return text(NothingKeptLine);
    return text(CouldNotKeepLine) + QLatin1Char('\n') +
           text(NameAndReasonLine)
               .arg(QFileInfo(Programs.currentCapture().target()).fileName(), reasonText(u.problem));
}

void TReceiveTransport::ComPort1RxChar(const QByteArray &bytes)
{
    // Bytes read before the port closed may still arrive after Leave.
    if (Left || Programs.allSaved()) return;
    handleEvents(Programs.feed(bytes));
    // The disk message is rebuilt only when the stream error changes, not on every chunk.
    if (Programs.currentCapture().streamError() != ShownStreamError) {
        ShownStreamError = Programs.currentCapture().streamError();
        showDiskState();
    }
    // A running Refresh already covers this chunk; restarting it would keep postponing the redraw
    // during a steady stream.
    if (!Refresh->isActive()) Refresh->start();
}

// Saved programs go to the sink, a failed save is reported with the list already up to date, and a
// new program can bring leftovers to report. The program list is refreshed once per batch of
// events.
void TReceiveTransport::handleEvents(const QList<ReceivedPrograms::Event> &events)
{
    for (const ReceivedPrograms::Event &e : events) {
        if (e.what == ReceivedPrograms::Happening::Saved) {
            addFileRow(Programs.program(e.program).savedAs);
        } else if (e.what == ReceivedPrograms::Happening::SaveFailed) {
            showCapture();
            showSaveFailure(e.program, CouldNotSaveLine);
        } else if (e.what == ReceivedPrograms::Happening::Began) {
            showLeftovers();
        }
    }
    if (!events.isEmpty()) showPrograms();
}

// Each program whose characters the disk has not all taken: how many it
// holds, where, and why not the rest.
QString TReceiveTransport::diskState(int program) const
{
    // The problem is derived from the stream's path, error and file size, so it can name a full
    // disk or a missing folder rather than a bare error code.
    const ReceiveCapture &c = *Programs.program(program).capture;
    const FileProblem problem = FileProblem::at(c.streamPath(), c.streamError(), c.fileSize());
    return text(OnDiskLine)
        .arg(programName(program), TransferProgress::groupedNumber(c.charactersOnDisk()),
             TransferProgress::groupedNumber(c.count()), native(c.streamPath()), reasonText(problem));
}

// Joins a line for each program held back by the disk. Setting the text only when it differs
// avoids relayout on every timer tick; an empty text hides the label.
void TReceiveTransport::showDiskState()
{
    QStringList lines;
    for (int i = 0; i < Programs.size(); ++i)
        if (Programs.program(i).capture->waitsForDisk()) lines << diskState(i);
    const QString shown = lines.join(QLatin1Char('\n'));
    if (WriteError->text() != shown) WriteError->setText(shown);
    WriteError->setVisible(!shown.isEmpty());
}

// Streams a receive that did not end left behind, now kept as partial
// programs: the operator is told what and where.
void TReceiveTransport::showLeftovers()
{
    QStringList lines;
    for (const ReceiveCapture::Leftover &l : Programs.takeLeftovers())
        lines << text(LeftoverLine)
                     .arg(native(l.left), native(l.kept), TransferProgress::groupedNumber(l.characters));
    if (!lines.isEmpty()) ShowCaptionedTransferMessage(this, caption(), lines.join(QLatin1Char('\n')));
}

// True only for a program still receiving that has characters, when those characters cannot all
// reach the disk or the port is gone.
bool TReceiveTransport::unfinishedAtRisk() const
{
    const ReceiveCapture &c = Programs.currentCapture();
    // After the port was lost or Leave, a program still under way is one
    // that could not be kept.
    return c.status() == ReceiveCapture::Receiving && c.count() > 0 && (c.waitsForDisk() || Left);
}

// Nothing is asked once the window has ended; otherwise it asks if a finished program waits to be
// saved or an unfinished one is at risk.
bool TReceiveTransport::needsAsking() const
{
    return !Ended && (!Programs.unsaved().isEmpty() || unfinishedAtRisk());
}

// Three outcomes after a lost port: a program at risk keeps the window open while the disk is
// retried, waiting programs keep it open to be saved, otherwise the window closes after the
// message.
void TReceiveTransport::ComPort1Lost(const QString &reason)
{
    Left = true;
    ComPort1->close();
    QString message = text(PortLostLine).arg(reason);
    // evenPartly is false here; a close passes true.
    if (const QString kept = keepUnfinished(false); !kept.isEmpty()) message += QLatin1Char('\n') + kept;
    showPrograms();
    if (unfinishedAtRisk()) {
        // What could be kept nowhere (a full disk) stays here, the disk is
        // tried again; leaving asks.
        showDiskState();
        ShowCaptionedTransferMessage(this, caption(), message + QLatin1Char('\n') + text(WindowStaysLine));
        return;
    }
    if (!Programs.unsaved().isEmpty()) {
        // The programs that wait stay here to be saved; leaving asks.
        ShowCaptionedTransferMessage(this, caption(), message + QLatin1Char('\n') + text(StaysHereLine));
        return;
    }
    // The window closes when the operator has read the message, not when the
    // timer finds the capture over.
    Timer1->stop();
    ShowCaptionedTransferMessage(this, caption(), message, [this] { close(); });
}

// heading selects which Line opens the message; the reason comes from the program's recorded
// problem.
void TReceiveTransport::showSaveFailure(int program, int heading)
{
    const FileProblem &problem = Programs.program(program).problem;
    ShowCaptionedTransferMessage(this, caption(),
                                 text(heading) + QLatin1Char('\n') +
                                     text(NameAndReasonLine).arg(programName(program), reasonText(problem)) +
                                     QLatin1Char('\n') + text(StaysHereLine));
}

// Mirrors the current capture's in-memory lines in ListBox1, updating only the rows that changed.
void TReceiveTransport::showCapture()
{
    const ReceiveCapture &capture = Programs.currentCapture();
    // A new program begins with an empty list and count.
    if (ShownProgram != Programs.current()) {
        ShownProgram = Programs.current();
        ListBox1->clear();
        ShownFirst = capture.firstLine();
        ShownLines = 0;
        StaticText3->setText(text(CountLine) + QStringLiteral(":"));
    }
    if (capture.count() > 0)
        StaticText3->setText(text(CountLine) + QStringLiteral(":") +
                             TransferProgress::groupedNumber(capture.count()));
    const QList<QByteArray> &lines = capture.lines();
    // The list shows only the lines the capture keeps in memory: when older
    // ones went, it is filled again.
    if (capture.firstLine() != ShownFirst) {
        ListBox1->clear();
        ShownFirst = capture.firstLine();
        ShownLines = 0;
    }
    // Drops rows beyond what the capture now holds.
    while (ListBox1->count() > lines.size())
        delete ListBox1->takeItem(ListBox1->count() - 1);
    const int from = std::max(0, std::min(ShownLines, static_cast<int>(ListBox1->count())) - 1);
    for (int i = from; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines.at(i));
        if (i < ListBox1->count()) {
            if (ListBox1->item(i)->text() != line) ListBox1->item(i)->setText(line);
        } else {
            ListBox1->addItem(line);
        }
    }
    ShownLines = static_cast<int>(lines.size());
    // Keeps the newest line selected, so the list follows the arrival.
    if (ListBox1->count() > 0 && ListBox1->currentRow() != ListBox1->count() - 1)
        ListBox1->setCurrentRow(ListBox1->count() - 1);
    // A visible program list keeps the current program's count in step with the capture.
    if (!ProgramList->isHidden()) showPrograms();
}

// The list of programs appears once a save failed or a second program came:
// each program's name, its characters, and whether it waits, arrives or was
// saved (and where).
void TReceiveTransport::showPrograms()
{
    // The list appears for a second program or a waiting one; Save as only while something waits
    // and the window has not ended.
    const bool show = Programs.size() > 1 || !Programs.unsaved().isEmpty();
    WaitingText->setVisible(show);
    ProgramList->setVisible(show);
    SaveAsButton->setVisible(!Programs.unsaved().isEmpty() && !Ended);
    if (!show) return;
    for (int i = 0; i < Programs.size(); ++i) {
        const ReceivedPrograms::Program &p = Programs.program(i);
        const QString count = TransferProgress::groupedNumber(p.capture->count());
        QString row;
        switch (p.capture->status()) {
        case ReceiveCapture::Saved:
            // A saved program with no savedAs path gets the receiving row.
            row = p.savedAs.isEmpty() ? text(ReceivingRowLine).arg(programName(i), count)
                                      : text(SavedRowLine).arg(programName(i), count, native(p.savedAs));
            break;
        case ReceiveCapture::Unsaved:
            row = text(NotSavedRowLine).arg(programName(i), count);
            break;
        default:
            row = text(ReceivingRowLine).arg(programName(i), count);
        }
        // Rows are only ever added, so row i always stands for program i, as selectedUnsaved and
        // the saves rely on.
        if (i >= ProgramList->count()) ProgramList->addItem(QString());
        if (QListWidgetItem *item = ProgramList->item(i); item->text() != row) {
            item->setText(row);
            item->setToolTip(row); // a long path may not fit the list's width
        }
    }
    // The selection stays on a program that waits.
    if (!Programs.unsaved().contains(ProgramList->currentRow()) && !Programs.unsaved().isEmpty())
        ProgramList->setCurrentRow(Programs.unsaved().first());
}

// The selected row when it is a waiting program, else the first waiting one, else -1 when none
// waits.
int TReceiveTransport::selectedUnsaved() const
{
    const QList<int> waiting = Programs.unsaved();
    if (waiting.contains(ProgramList->currentRow())) return ProgramList->currentRow();
    return waiting.isEmpty() ? -1 : waiting.first();
}

void TReceiveTransport::addFileRow(const QString &path)
{
    if (SavedSink) SavedSink(path);
}

// The dialog is non-blocking; the program index is captured now, so the selection changing while
// the dialog is open does not change which program is saved.
void TReceiveTransport::SaveAsClick()
{
    const int program = selectedUnsaved();
    if (program < 0 || Ended) return;
    auto *dialog = new QFileDialog(this, text(SaveAsLine));
    dialog->setObjectName(QStringLiteral("SaveAsDialog"));
    Platform::makeFileDialogReadable(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Where the program was to go, while that folder is there.
    const QFileInfo target(Programs.program(program).target);
    // Falls back to the home folder when the target's folder has gone.
    dialog->setDirectory(QFileInfo(target.absolutePath()).isDir() ? target.absolutePath() : QDir::homePath());
    dialog->selectFile(target.fileName());
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, program](const QString &path) { saveProgramAs(program, path); });
    dialog->open();
}

// Saves the selected waiting program without a dialog; false when none waits or the save fails.
bool TReceiveTransport::saveCaptureAs(const QString &path)
{
    const int program = selectedUnsaved();
    return program >= 0 && saveProgramAs(program, path);
}

// Refused after the window ended, for an index out of range, or for a program that is not Unsaved;
// a failed save is reported and the program keeps waiting.
bool TReceiveTransport::saveProgramAs(int program, const QString &path)
{
    if (Ended || program < 0 || program >= Programs.size() ||
        Programs.program(program).capture->status() != ReceiveCapture::Unsaved)
        return false;
    if (!Programs.saveAs(program, path)) {
        showSaveFailure(program, CouldNotSaveLine);
        return false;
    }
    // Program 0 is the window's own target, so its new path replaces the target shown.
    if (program == 0) {
        FileName = Programs.program(0).savedAs;
        StaticText1->setText(text(TargetLine) + QStringLiteral(":") + FileName);
    }
    addFileRow(Programs.program(program).savedAs);
    showPrograms();
    return true;
}

// Also tries the disk again while it holds characters back: what it takes
// is written, and a program whose save failed for it is saved then.
void TReceiveTransport::Timer1Timer()
{
    if (!Ended && Programs.waitsForDisk()) {
        handleEvents(Programs.retryWrites());
        showDiskState();
    }
    // Checked on every tick, so the window closes by itself once the last program is saved,
    // including after a retried save succeeds.
    if (Programs.allSaved()) close();
}

void TReceiveTransport::ExitClick()
{
    if (needsAsking())
        askBeforeClosing();
    else
        close();
}

// Programs wait to be saved: Save as, keep them and close, or stay.
void TReceiveTransport::askBeforeClosing()
{
    // At most one question at a time: a second Exit brings the open one to the front.
    if (Question) {
        Question->raise();
        return;
    }
    QList<int> waiting = Programs.unsaved();
    // An unfinished program at risk is listed too, though Save as cannot take it.
    if (unfinishedAtRisk()) waiting << Programs.current();
    QStringList names;
    for (int i : waiting)
        names << (Programs.program(i).capture->waitsForDisk() ? diskState(i) : programName(i));
    auto *box = new QMessageBox(
        QMessageBox::Question, caption(),
        text(UnsavedQuestionLine) + QLatin1Char('\n') + names.join(QLatin1Char('\n')) +
            (Programs.unsaved().isEmpty() ? QString() : QStringLiteral("\n\n") + text(SaveBeforeClosingLine)),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("UnsavedQuestion"));
    // Save as is for complete programs only.
    QPushButton *saveAs = nullptr;
    if (!Programs.unsaved().isEmpty()) {
        saveAs = box->addButton(text(SaveAsLine), QMessageBox::AcceptRole);
        saveAs->setObjectName(QStringLiteral("SaveAsChoice"));
    }
    QPushButton *keep = box->addButton(text(KeepAndCloseLine), QMessageBox::DestructiveRole);
    keep->setObjectName(QStringLiteral("KeepChoice"));
    QPushButton *cancel = box->addButton(text(CancelLine), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelChoice"));
    // Return picks Save as when it exists, else Cancel; Escape always cancels.
    box->setDefaultButton(saveAs ? saveAs : cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Cancel leaves everything as it was. Save as reopens the dialog for the selected program.
    // Keep sets CloseConfirmed so that the coming closeEvent does not ask again.
    connect(box, &QMessageBox::finished, this, [this, box, saveAs, keep](int) {
        if (saveAs && box->clickedButton() == saveAs) {
            SaveAsClick();
        } else if (box->clickedButton() == keep) {
            CloseConfirmed = true;
            close();
        }
    });
    Question = box;
    box->open();
}

void TReceiveTransport::closeEvent(QCloseEvent *event)
{
    if (Ended) {
        event->accept();
        return;
    }
    // The close box asks as Exit does; a close by the program (the main
    // window closing) keeps what waits and tells where.
    if (event->spontaneous() && !CloseConfirmed && needsAsking()) {
        event->ignore();
        askBeforeClosing();
        return;
    }
    // Reset first, so a close that ends up ignored below asks again next time.
    CloseConfirmed = false;
    Left = true;
    Timer1->stop();
    if (ComPort1) ComPort1->close();
    // What arrived of a program that did not end, and every program that
    // waits, is kept, and the operator told where. A program under way that
    // can be kept nowhere whole (the disk full) keeps what the disk holds,
    // and the operator is told exactly what is lost: leaving was chosen
    // knowing it, or the program closes.
    QStringList told;
    // evenPartly is true here: part of an unfinished program is kept rather than dropped.
    if (const QString kept = keepUnfinished(true); !kept.isEmpty()) told << kept;
    // Each waiting program that could be kept is reported with where it went.
    for (int i : Programs.keepUnsaved())
        told << text(KeptLine).arg(programName(i), native(Programs.program(i).savedAs));
    const QList<int> waiting = Programs.unsaved();
    // Programs still unsaved after keeping could be stored nowhere, so the close is refused.
    if (!waiting.isEmpty()) {
        // Kept nowhere: the window stays, with them.
        event->ignore();
        for (int i : waiting)
            told << text(CouldNotKeepLine) + QLatin1Char('\n') +
                        text(NameAndReasonLine).arg(programName(i), reasonText(Programs.program(i).problem));
        told << text(WindowStaysLine);
        showPrograms();
        // The timer restarts so disk retries go on while the window stays.
        Timer1->start();
        ShowCaptionedTransferMessage(this, caption(), told.join(QLatin1Char('\n')));
        return;
    }
    // Ended makes any later close accept at once and stops Save as.
    Ended = true;
    event->accept();
    // Parentless because this window deletes itself on close; the message must outlive it.
    if (!told.isEmpty()) ShowCaptionedTransferMessage(nullptr, caption(), told.join(QLatin1Char('\n')));
}
