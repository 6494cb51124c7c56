/*
 * Sends one or more files to a machine over a SerialLink and follows the transfer. The window
 * opens the port without blocking when it is first shown, or first offers a restart point when
 * RestartFirst is set and there is one file. A TransportThread engine is given the files, stamps,
 * flow and port, and writes to the port. The window reacts to the engine's signals: it shows
 * progress, the sent lines, machine holds and stalls, and failures, and relabels ToolButton1 from
 * stateChanged. Choosing a restart replaces the engine through newEngine, which reconnects every
 * signal. FileUnderWay makes leaving ask first, and closing always stops the engine before the
 * port closes.
 */
#include "UnitTransport.h"

#include "ComLed.h"
#include "LanguageText.h"
#include "PlatformGui.h"
#include "RestartChooser.h"
#include "SerialLink.h"
#include "TransferMessage.h"
#include "TransportThread.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

namespace {

// The sent-content list drops its oldest rows beyond this count, so a long program keeps a bounded
// list.
constexpr int SentLinesKept = 2000;

// Fallback texts indexed as text(line) uses them: 3, 4 and 5 are ToolButton1's captions, 17 is the
// caption of every message, and 25 to 27 are the three kinds of hold. A line past the end gives an
// empty string.
const QStringList &builtInTexts()
{
    static const QStringList t{QStringLiteral("傳送檔案"),
                               QStringLiteral("通訊協定"),
                               QStringLiteral("無法開啟連接埠"),
                               QStringLiteral("確認傳送"),
                               QStringLiteral("繼續傳送"),
                               QStringLiteral("暫停傳送"),
                               QStringLiteral("傳送檔案"),
                               QStringLiteral("傳送內容"),
                               QStringLiteral("電腦待命"),
                               QStringLiteral("離開"),
                               QStringLiteral("已傳送字元"),
                               QStringLiteral("剩餘時間"),
                               QStringLiteral("線路已數秒未接收資料，但機器並未暫停傳送。仍在等待線路接收。"),
                               QStringLiteral("正在傳送 %1，已送出 %2 / %3 字元。"),
                               QStringLiteral("要停止傳送並關閉視窗嗎?"),
                               QStringLiteral("是"),
                               QStringLiteral("否"),
                               QStringLiteral("message"),
                               QStringLiteral("Flow"),
                               QStringLiteral("無法讀取檔案 %1:%2"),
                               QStringLiteral("已送出其中 %1 個字元,傳送已停止。"),
                               QStringLiteral("連接埠中斷:%1"),
                               QStringLiteral("檔案 %1:已送出其中 %2 個字元。"),
                               QStringLiteral("所有檔案都已交給連接埠,但最後幾個字元可能沒有送到機器。"),
                               QStringLiteral("這些檔案是空的:%1。仍要傳送嗎(只送出開始碼與結束碼)?"),
                               QStringLiteral("機器自 %1 起以 XOFF 暫停傳送 (%2)"),
                               QStringLiteral("機器自 %1 起關閉 CTS 暫停傳送 (%2)"),
                               QStringLiteral("機器自 %1 起以 XOFF 並關閉 CTS 暫停傳送 (%2)"),
                               QStringLiteral("機器暫停傳送已久。若機器不是停在 M00/M01、進給暫停或換刀，"
                                              "可能已關機或傳輸線已脫落，請檢查。仍在等待，不會遺失任何字元。"),
                               QStringLiteral("%1 在選擇傳送之後已在磁碟上被修改、取代或刪除,已不是當時預覽的程式。"
                                              "沒有送出任何字元;請在檔案清單中檢查後再傳送。")};
    return t;
}
} // namespace

// Qt::Window makes the widget a top-level window even when it has a parent. Widgets are built
// first, then the layout, then the texts, and last the port and the engine.
TTransport::TTransport(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TTransport"));
    resize(640, 480);

    ToolButton1 = new QToolButton(this);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolButton1->setMinimumWidth(100);
    ToolButton2 = new QToolButton(this);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setToolButtonStyle(Qt::ToolButtonTextOnly);
    RestartButton = new QToolButton(this);
    RestartButton->setObjectName(QStringLiteral("RestartButton"));
    RestartButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Stays disabled until updateRestartButton finds exactly one file and nothing started.
    RestartButton->setEnabled(false);
    RestartText = new QLabel(this);
    RestartText->setObjectName(QStringLiteral("RestartText"));
    RestartText->setWordWrap(true);
    RestartText->setTextFormat(Qt::PlainText);
    RestartText->setVisible(false);
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Standby starts on; applyMode unchecks and disables it when there is no flow control.
    CheckBox1->setChecked(true);
    Label1 = new QLabel(QStringLiteral("CTS"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComLed1 = new ComLed(this);
    ComLed1->setObjectName(QStringLiteral("ComLed1"));
    Label2 = new QLabel(QStringLiteral("XonXoff"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComLed2 = new ComLed(this);
    ComLed2->setObjectName(QStringLiteral("ComLed2"));
    ComLed2->setLit(true);
    StaticText3 = new QLabel(this);
    StaticText3->setObjectName(QStringLiteral("StaticText3"));
    StaticText1 = new QLabel(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    StaticText2 = new QLabel(this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setUniformItemSizes(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0..1 with value 0 shows an empty bar before any file starts; equal minimum and
    // maximum would make QProgressBar show a busy indicator.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressText = new QLabel(this);
    ProgressText->setObjectName(QStringLiteral("ProgressText"));
    StalledText = NewWarningLabel(this, QStringLiteral("StalledText"));
    HoldText = new QLabel(this);
    HoldText->setObjectName(QStringLiteral("HoldText"));
    HoldText->setVisible(false);
    LongHoldText = NewWarningLabel(this, QStringLiteral("LongHoldText"));
    HoldTimer = new QTimer(this);
    HoldTimer->setSingleShot(true);
    HoldTimer->setTimerType(Qt::PreciseTimer); // on the second, not up to 5 % early
    connect(HoldTimer, &QTimer::timeout, this, &TTransport::showHold);
    ProgressTimer = new QTimer(this);
    // Refreshes the count and time left each second while a file is under way; onFileStarted
    // starts it and the end or a failure stops it.
    ProgressTimer->setInterval(1000);
    connect(ProgressTimer, &QTimer::timeout, this, &TTransport::showProgress);

    auto *top = new QHBoxLayout;
    top->addWidget(ToolButton1);
    top->addWidget(ToolButton2);
    top->addWidget(RestartButton);
    top->addSpacing(12);
    top->addWidget(CheckBox1);
    top->addStretch(1);
    top->addWidget(Label1);
    top->addWidget(ComLed1);
    top->addSpacing(8);
    top->addWidget(Label2);
    top->addWidget(ComLed2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(StaticText3);
    layout->addWidget(RestartText);
    layout->addWidget(StaticText1);
    layout->addWidget(ListBox2, 1);
    layout->addWidget(StaticText2);
    layout->addWidget(ListBox1, 3);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ProgressText);
    layout->addWidget(StalledText);
    layout->addWidget(HoldText);
    layout->addWidget(LongHoldText);

    // An empty list gives every built-in text. This runs before the engine exists, so setLanguage
    // must not touch Thread1.
    setLanguage(QStringList());
    ToolButton1->setText(text(3));

    // The port is made before the engine, because newEngine hands the engine this port.
    ComPort1 = std::make_unique<SerialLink>();
    newEngine();
    connect(ToolButton1, &QToolButton::clicked, this, &TTransport::ToolButton1Click);
    connect(ToolButton2, &QToolButton::clicked, this, &TTransport::ToolButton2Click);
    connect(RestartButton, &QToolButton::clicked, this, &TTransport::chooseRestart);
    // The lambda reads Thread1 when the box is toggled, so it reaches whichever engine is current
    // after a restart.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { Thread1->setStandby(on); });
    connect(ComPort1.get(), &SerialLink::ctsChanged, this, [this](bool on) { ComLed1->setLit(on); });
    connect(ComPort1.get(), &SerialLink::opened, this, &TTransport::portOpened);
}

// The engine for the files as set; a new one when the operator has chosen a
// restart (the one before may have heard the machine ask meanwhile).
void TTransport::newEngine()
{
    // Disconnects the old engine from this window before the assignment destroys it.
    if (Thread1) Thread1->disconnect(this);
    Thread1 = std::make_unique<TransportThread>();
    Thread1->setLink(ComPort1.get());
    // Takes the report time from Hold, so a new engine keeps what setHoldTimes set.
    Thread1->setHoldReportTime(std::chrono::duration_cast<std::chrono::milliseconds>(Hold.shownAfter()));
    Thread1->setFlow(FlowControl);
    Thread1->setRecordPlace(TransferPlace::fromFields(Setting.Port));
    Thread1->setFileList(Files);
    Thread1->setFileStamps(Stamps);
    Thread1->setStandby(CheckBox1->isChecked());
    // The port is pointed at the new engine, replacing the old one it is about to lose.
    ComPort1->setSource(Thread1.get());
    connect(Thread1.get(), &TransportThread::stateChanged, this, &TTransport::setCaptionState);
    connect(Thread1.get(), &TransportThread::fileStarted, this, &TTransport::onFileStarted);
    connect(Thread1.get(), &TransportThread::progress, this, &TTransport::onProgress);
    connect(Thread1.get(), &TransportThread::fileFailed, this, &TTransport::onFileFailed);
    connect(Thread1.get(), &TransportThread::fileChanged, this, &TTransport::onFileChanged);
    connect(Thread1.get(), &TransportThread::lineLost, this, &TTransport::onLineLost);
    connect(Thread1.get(), &TransportThread::finished, this, &TTransport::onFinished);
    connect(Thread1.get(), &TransportThread::lineStalled, this, &TTransport::onLineStalled);
    connect(Thread1.get(), &TransportThread::lineHeld, this, &TTransport::onLineHeld);
}

TTransport::~TTransport()
{
    // Disconnected first so a chooser closing during destruction does not call restartChosen.
    if (Chooser) Chooser->disconnect(this);
    stopAndClosePort();
}

QString TTransport::text(int line) const
{
    // The language list wins when it has the line; otherwise the built-in text, or an empty string
    // past its end.
    return LanguageText(language, line, builtInTexts().value(line));
}

// ToolButton1's caption is set only where the engine's state is known (construction, FormShow,
// setCaptionState).
void TTransport::setLanguage(const QStringList &lines)
{
    language = lines;
    StaticText1->setText(text(6));
    StaticText2->setText(text(7));
    CheckBox1->setText(text(8));
    ToolButton2->setText(text(9));
    RestartButton->setText(TRestartChooser::text(language, TRestartChooser::Title));
    StalledText->setText(text(12));
    LongHoldText->setText(text(28));
    showProgress();
    showHold();
}

void TTransport::setHoldTimes(std::chrono::milliseconds shownAfter, std::chrono::milliseconds warnAfter)
{
    // Hold uses both times for what the window shows; the engine needs only when to report a hold.
    Hold.setTimes(shownAfter, warnAfter);
    Thread1->setHoldReportTime(shownAfter);
}

void TTransport::setPortSetting(const QString &textOfSetting)
{
    // Flow and record place go to the current engine now; newEngine reads FlowControl and Setting
    // again for a later engine.
    Setting = TransferSetting::fromText(textOfSetting);
    FlowControl = Setting.FlowControl;
    Thread1->setFlow(FlowControl);
    Thread1->setRecordPlace(TransferPlace::fromFields(Setting.Port));
    applyMode();
}

void TTransport::setFile(const QString &path, const FileStamp &shown)
{
    // setFileList clears Stamps, so the stamp is set after it.
    setFileList(QStringList{path});
    Stamps = {shown};
    Thread1->setFileStamps(Stamps);
}

void TTransport::setFileList(const QStringList &paths)
{
    // A new list drops any stamps; Files is kept so a later engine gets the same list.
    ListBox2->clear();
    ListBox2->addItems(paths);
    Files = paths;
    Stamps.clear();
    Thread1->setFileList(paths);
    Thread1->setFileStamps(Stamps);
    updateRestartButton();
}

bool TTransport::isPortOpen() const
{
    return ComPort1 && ComPort1->isOpen();
}

void TTransport::applyMode()
{
    // FlowControl 1 is CTS, 2 is XonXoff and 3 is both; for example 3 enables both lamps. With 0,
    // standby is forced off and cannot be turned on.
    const bool cts = FlowControl == 1 || FlowControl == 3;
    const bool xon = FlowControl == 2 || FlowControl == 3;
    if (FlowControl == 0) CheckBox1->setChecked(false);
    CheckBox1->setEnabled(FlowControl != 0);
    Label1->setEnabled(cts);
    ComLed1->setEnabled(cts);
    Label2->setEnabled(xon);
    ComLed2->setEnabled(xon);
    Thread1->setStandby(CheckBox1->isChecked());
}

void TTransport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show starts the transfer; showing the window again after it was hidden does
    // nothing more.
    if (Shown) return;
    Shown = true;
    FormShow();
}

void TTransport::FormShow()
{
    Platform::centreOnWorkArea(this);
    setWindowTitle(Setting.title(text(0)));
    StaticText3->setText(Setting.parameterLine(text(1), text(18)));
    ToolButton1->setText(text(3));
    Thread1->setStandby(CheckBox1->isChecked());
    // A restart asked for first opens the chooser before the port; restartChosen then opens the
    // port, or closes the window if the chooser is cancelled.
    if (RestartFirst && Files.size() == 1)
        chooseRestart();
    else
        openPort();
}

void TTransport::openPort()
{
    // The port opens without holding the window (a device server's name may
    // take seconds to look up); the outcome arrives as opened().
    QString message;
    // A failure found at once is shown, and close() is passed along to run after that message.
    if (!Setting.openAsync(*ComPort1, &message))
        ShowCaptionedTransferMessage(this, text(17), message, [this] { close(); });
}

void TTransport::updateRestartButton()
{
    // A restart can be chosen only for a single file, before any file has started, and while no
    // chooser is open.
    RestartButton->setEnabled(Files.size() == 1 && !Started && !Chooser);
}

void TTransport::chooseRestart()
{
    if (Files.size() != 1 || Started || Chooser) return;
    // The port closes while the operator chooses, so nothing is sent meanwhile. If the engine had
    // already begun, the restart is given up and the port reopens.
    ComPort1->close();
    if (Thread1->standing().begun) { // the machine asked at that very moment
        Started = true;
        updateRestartButton();
        openPort();
        return;
    }
    // Window-modal and opened without blocking; its finished signal goes to restartChosen.
    Chooser = new TRestartChooser(Files.first(), language, this);
    Chooser->setWindowModality(Qt::WindowModal);
    connect(Chooser, &QDialog::finished, this, &TTransport::restartChosen);
    updateRestartButton();
    Chooser->open();
}

// A restart chosen goes as the engine's start offset and lead, checked
// against the file as it was planned; the port opens again either way,
// unless the chooser came first and was cancelled.
void TTransport::restartChosen(int result)
{
    // The QPointer turns null if the chooser is already gone, and that case is treated as a
    // cancel.
    const QPointer<TRestartChooser> chooser = Chooser;
    Chooser = nullptr; // it deletes itself once closed; another may be opened
    // The engine is replaced whatever the result, since the previous one may have heard the
    // machine while the chooser was open.
    newEngine();
    if (result != QDialog::Accepted || !chooser) {
        if (RestartFirst) {
            close();
            return;
        }
        openPort();
        updateRestartButton();
        return;
    }
    const TRestartChooser::Choice &choice = chooser->choice();
    // With no stamp, value(0) gives a default stamp. Only a valid stamp is compared: if the file
    // on disk is not the one shown, nothing is sent and the window closes after the message.
    const FileStamp shown = Stamps.value(0);
    if (shown.valid && !shown.sameIdentity(choice.stamp)) {
        ShowCaptionedTransferMessage(this, text(17), text(29).arg(QDir::toNativeSeparators(Files.first())),
                                     [this] { close(); });
        return;
    }
    // The chosen offset and lead go only to the new engine made above.
    Thread1->setStartAt(choice.offset, choice.lead);
    Thread1->setFileStamps({choice.stamp});
    Thread1->setRecordPlace(TransferPlace::fromFields(Setting.Port), choice.recorded);
    // A non-empty RestartLog marks that a restart was chosen; onFileChanged uses it to pick the
    // restart's wording.
    RestartLog = choice.log;
    // The label shows the log's first line and the block the restart begins at; the tooltip holds
    // the whole log.
    RestartText->setText(choice.log.value(0) + QLatin1Char('\n') +
                         TRestartChooser::text(language, TRestartChooser::BlockText)
                             .arg(QString::fromLocal8Bit(choice.block)));
    RestartText->setToolTip(choice.log.join(QLatin1Char('\n')));
    RestartText->setVisible(true);
    openPort();
    updateRestartButton();
}

void TTransport::portOpened(bool ok, const QString &error)
{
    // A port that did not open is told, and the window closes after the message.
    if (!ok) {
        ShowCaptionedTransferMessage(this, text(17), TransferSetting::cannotOpenText(text(2), error),
                                     [this] { close(); });
        return;
    }
    // The CTS lamp is lit only when cts() reports 1 at the moment of opening; ctsChanged follows
    // it after that.
    ComLed1->setLit(ComPort1->cts() == 1);
    askAboutEmptyFiles();
}

// Empty files are left out unless the operator wants them sent (DC2 and DC4
// alone): a machine that takes one may stop on an empty program.
void TTransport::askAboutEmptyFiles()
{
    // Counts only existing regular files of size zero; a missing path is not listed here.
    QStringList empty;
    for (const QString &path : Thread1->fileList())
        if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) empty << QDir::toNativeSeparators(path);
    if (empty.isEmpty()) return;
    // Empty files are skipped until the operator answers; only Yes sends them, and No or Escape
    // keeps them skipped.
    Thread1->setSkipEmptyFiles(true);
    QMessageBox *box = question(
        QStringLiteral("EmptyFilesQuestion"),
        text(24).arg(empty.join(QStringLiteral(", "))));
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton *button) {
        Thread1->setSkipEmptyFiles(button != box->button(QMessageBox::Yes));
    });
    box->open();
}

QMessageBox *TTransport::question(const QString &name, const QString &text)
{
    // The parameter named text hides the member, so the member is called as this->text.
    auto *box = new QMessageBox(QMessageBox::NoIcon, this->text(17), text,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->button(QMessageBox::Yes)->setText(this->text(15));
    box->button(QMessageBox::No)->setText(this->text(16));
    // No is both the default and the escape button, so neither Enter nor Esc confirms by accident.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    // The box deletes itself once closed; the caller connects to it and then opens it.
    return box;
}

void TTransport::ToolButton1Click()
{
    // A press while the port is still opening counts once it is open.
    if (isPortOpen() || ComPort1->isOpening()) Thread1->press();
}

void TTransport::ToolButton2Click()
{
    // Exit asks only while a file is under way and the operator has not yet confirmed leaving.
    if (FileUnderWay && !CloseConfirmed)
        askToClose();
    else
        close();
}

void TTransport::askToClose()
{
    // Only one close question at a time: a second press brings the visible one to the front.
    if (CloseQuestion && CloseQuestion->isVisible()) {
        CloseQuestion->raise();
        CloseQuestion->activateWindow();
        return;
    }
    QMessageBox *box = question(QStringLiteral("CloseQuestion"), closeQuestionText());
    CloseQuestion = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton *button) {
        // Only Yes confirms. CloseConfirmed then lets close() pass both this method and
        // closeEvent.
        if (button != box->button(QMessageBox::Yes)) return;
        CloseConfirmed = true;
        close();
    });
    box->open();
}

// The file under way and how many of its characters went out: the question
// shows it as progress arrives, so the figure is never stale.
QString TTransport::closeQuestionText() const
{
    // Example: 1234567 of 2000000 characters sent shows the current file, then both counts grouped
    // by TransferProgress::groupedNumber, then text 14 on a second line.
    return text(13).arg(QDir::toNativeSeparators(CurrentFile), TransferProgress::groupedNumber(Progress.done()),
                        TransferProgress::groupedNumber(Progress.total())) +
           QLatin1Char('\n') + text(14);
}

void TTransport::followInCloseQuestion()
{
    if (!CloseQuestion) return;
    const QString now = closeQuestionText();
    // Sets the text only when it changed, since this runs on every progress signal.
    if (CloseQuestion->text() != now) CloseQuestion->setText(now);
}

void TTransport::setCaptionState(int caption, bool xonLamp)
{
    // The engine sends the caption as an int: Start shows text 3, Pause text 5 and Continue text
    // 4. The XON lamp follows on every call.
    switch (static_cast<SendControl::Caption>(caption)) {
    case SendControl::Caption::Start:
        ToolButton1->setText(text(3));
        break;
    case SendControl::Caption::Pause:
        ToolButton1->setText(text(5));
        break;
    case SendControl::Caption::Continue:
        ToolButton1->setText(text(4));
        break;
    }
    ComLed2->setLit(xonLamp);
}

void TTransport::onFileStarted(int index, qint64 size)
{
    ListBox2->setCurrentRow(index);
    Started = true;
    updateRestartButton();
    CurrentFile = Thread1->fileList().value(index);
    // Everything per file restarts here: the clock and count, the framing and the sent list.
    Progress.start(size, TransferProgress::Clock::now());
    // A fresh framer, so the previous file's end "%" does not count as this file's end.
    SentFraming = SendFramer();
    FileUnderWay = true;
    ProgressTimer->start();
    showProgress();
    followInCloseQuestion();
    ListBox1->clear();
    // An empty row that onProgress appends the first characters to.
    ListBox1->addItem(QString());
    // QProgressBar counts in int: large files are shown in steps.
    ProgressScale = 1;
    while (size / ProgressScale > std::numeric_limits<int>::max())
        ProgressScale *= 2;
    // The maximum is at least 1, so an empty file does not turn the bar into a busy indicator.
    ProgressBar1->setRange(0, static_cast<int>(std::max<qint64>(size / ProgressScale, 1)));
    ProgressBar1->setValue(0);
}

void TTransport::onProgress(int index, qint64 position, qint64 size, const QByteArray &sent)
{
    Q_UNUSED(index);
    // Every sent character goes through the framer, including those that are not shown.
    for (char c : sent)
        SentFraming.take(c);
    // The program is out once its second "%" or the file's last character
    // has gone (what follows the second "%" is never sent).
    const bool ended = SentFraming.ended() || position >= size;
    if (ended) {
        // Once ended, the position is forced to the size, so the bar and count show the program
        // complete.
        position = size;
        FileUnderWay = false;
        ProgressTimer->stop();
    }
    // Clamped to the bar's maximum, since position / ProgressScale can round past it.
    ProgressBar1->setValue(
        static_cast<int>(std::min<qint64>(position / ProgressScale, ProgressBar1->maximum())));
    Progress.update(position, TransferProgress::Clock::now());
    showProgress();
    followInCloseQuestion();
    // A signal with no characters only updates the progress.
    if (sent.isEmpty()) return;
    if (ListBox1->count() == 0) ListBox1->addItem(QString());
    QString line = ListBox1->item(ListBox1->count() - 1)->text();
    // Characters 33 to 254 are appended to the last row as Latin-1. A newline closes the row and
    // opens the next. Spaces, carriage returns, other control codes and 255 are not shown.
    for (char ch : sent) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            ListBox1->item(ListBox1->count() - 1)->setText(line);
            ListBox1->addItem(QString());
            line.clear();
        } else if (c >= 33 && c <= 254) {
            line.append(QChar(c));
        }
    }
    ListBox1->item(ListBox1->count() - 1)->setText(line);
    // Drops the oldest rows once the list passes SentLinesKept.
    while (ListBox1->count() > SentLinesKept)
        delete ListBox1->takeItem(0);
    ListBox1->setCurrentRow(ListBox1->count() - 1);
}

void TTransport::onFileFailed(int index, const QString &path, qint64 sent, const QString &error)
{
    Q_UNUSED(index);
    // The window stays open after a failed file; text 19 gives the path and reason, and text 20
    // how many characters went out.
    FileUnderWay = false;
    ProgressTimer->stop();
    ShowCaptionedTransferMessage(this, text(17),
                                 text(19).arg(path, error) + QLatin1Char('\n') + text(20).arg(sent));
}

void TTransport::onFileChanged(int index, const QString &path)
{
    Q_UNUSED(index);
    FileUnderWay = false;
    ProgressTimer->stop();
    // The wording for a restart is chosen only when a restart was set up; otherwise it is text 29.
    // Either way the window stays open.
    const QString message =
        RestartLog.isEmpty()
            ? text(29).arg(QDir::toNativeSeparators(path))
            : TRestartChooser::text(language, TRestartChooser::ChangedSincePlanned).arg(QDir::toNativeSeparators(path));
    ShowCaptionedTransferMessage(this, text(17), message);
}

void TTransport::onLineLost(int index, const QString &path, qint64 sent, const QString &error)
{
    Q_UNUSED(index);
    // The engine is stopped and the port closed before the message. The message names the file and
    // count, or gives text 23 when no file was named, and the window closes afterwards.
    stopAndClosePort();
    QString message = text(21).arg(error) + QLatin1Char('\n');
    if (!path.isEmpty())
        message += text(22).arg(path).arg(sent);
    else
        message += text(23);
    ShowCaptionedTransferMessage(this, text(17), message, [this] { close(); });
}

void TTransport::onFinished()
{
    // Cleared so closing at the end never asks.
    FileUnderWay = false;
    stopAndClosePort();
    close();
}

void TTransport::onLineStalled(bool stalled)
{
    LineStalled = stalled;
    StalledText->setVisible(stalled);
    // The long-hold state is computed at this moment, so the lamps agree with the stall just
    // reported.
    showLampWarnings(Hold.isLong(MachineHold::Clock::now()));
    showProgress();
}

void TTransport::onLineHeld(bool held, const QString &by)
{
    // The hold is recorded on both the steady clock (for its length) and the wall clock (for the
    // since text).
    if (held)
        Hold.reported(MachineHold::byFromEngine(by), MachineHold::Clock::now(), QDateTime::currentDateTime());
    else
        Hold.end();
    showHold();
}

// Since when and how long the machine holds the line, updated each second
// while it holds; past the long-hold limit the warning too.
void TTransport::showHold()
{
    const MachineHold::Clock::time_point now = MachineHold::Clock::now();
    // Stopped first, so a hold that has ended leaves no pending tick.
    HoldTimer->stop();
    if (Hold.held()) {
        // Text 25 plus the hold's kind picks one of three lines, filled with since when and how
        // long.
        HoldText->setText(text(25 + static_cast<int>(Hold.by()))
                              .arg(Hold.sinceText(), MachineHold::durationText(Hold.seconds(now))));
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(Hold.nextChange(now) - now);
        // Wakes at the next change of the shown duration, never less than 1 ms, so a zero wait
        // cannot fire in a tight loop.
        HoldTimer->start(std::max<qint64>(wait.count(), 1));
    }
    HoldText->setVisible(Hold.held());
    LongHoldText->setVisible(Hold.isLong(now));
    showLampWarnings(Hold.isLong(now));
}

// A lamp turns amber while its signal is what the warnings are about: the
// XonXoff lamp for a stalled line or a long XOFF, the CTS lamp for a long CTS off.
void TTransport::showLampWarnings(bool longHold)
{
    // A CTS hold turns only the CTS lamp amber and an XOFF hold only the XonXoff lamp; any other
    // kind turns both. A lamp the flow setting disabled never turns amber.
    const bool xoff = longHold && Hold.by() != MachineHold::By::Cts;
    const bool cts = longHold && Hold.by() != MachineHold::By::Xoff;
    ComLed2->setWarning(ComLed2->isEnabled() && (LineStalled || xoff));
    ComLed1->setWarning(ComLed1->isEnabled() && cts);
}

void TTransport::showProgress()
{
    // Empty until the first file starts.
    if (!Progress.started()) {
        ProgressText->clear();
        return;
    }
    ProgressText->setText(QStringLiteral("%1: %2    %3: %4")
                              .arg(text(10), Progress.countText(), text(11),
                                   Progress.timeLeftText(TransferProgress::Clock::now())));
}

void TTransport::stopAndClosePort()
{
    // Both are checked because construction or destruction may find either missing.
    if (!Thread1 || !ComPort1) return;
    // The engine stops before the port closes: nothing is written to a closed port.
    Thread1->requestStop();
    ComPort1->close();
}

void TTransport::closeEvent(QCloseEvent *event)
{
    // The close box asks as Exit does; a close by the program (the end of the
    // transfer, the main window going) does not.
    if (event->spontaneous() && FileUnderWay && !CloseConfirmed) {
        event->ignore();
        askToClose();
        return;
    }
    // The timers stop so nothing is updated while the window closes.
    ProgressTimer->stop();
    HoldTimer->stop();
    if (Chooser) { // a plan under way is told to stop, and nothing waits for it
        Chooser->disconnect(this);
        // Disconnected before the reject, so restartChosen does not run and reopen the port.
        Chooser->reject();
    }
    stopAndClosePort();
    // Accepting lets WA_DeleteOnClose delete the window.
    event->accept();
}
