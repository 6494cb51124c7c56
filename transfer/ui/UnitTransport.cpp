#include "UnitTransport.h"

#include "ComLed.h"
#include "LanguageText.h"
#include "PlatformGui.h"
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

// The caption of the window's messages.
QString messageCaption(const QStringList &language)
{
    return LanguageText(language, 17, QStringLiteral("message"));
}

constexpr int SentLinesKept = 2000;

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
                               QStringLiteral("否")};
    return t;
}
} // namespace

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
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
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
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressText = new QLabel(this);
    ProgressText->setObjectName(QStringLiteral("ProgressText"));
    StalledText = NewWarningLabel(this, QStringLiteral("StalledText"));
    ProgressTimer = new QTimer(this);
    ProgressTimer->setInterval(1000);
    connect(ProgressTimer, &QTimer::timeout, this, &TTransport::showProgress);

    auto *top = new QHBoxLayout;
    top->addWidget(ToolButton1);
    top->addWidget(ToolButton2);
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
    layout->addWidget(StaticText1);
    layout->addWidget(ListBox2, 1);
    layout->addWidget(StaticText2);
    layout->addWidget(ListBox1, 3);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ProgressText);
    layout->addWidget(StalledText);

    setLanguage(QStringList());
    ToolButton1->setText(text(3));

    Thread1 = std::make_unique<TransportThread>();
    ComPort1 = std::make_unique<SerialLink>();
    Thread1->setLink(ComPort1.get());
    ComPort1->setSource(Thread1.get());

    connect(ToolButton1, &QToolButton::clicked, this, &TTransport::ToolButton1Click);
    connect(ToolButton2, &QToolButton::clicked, this, &TTransport::ToolButton2Click);
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { Thread1->setStandby(on); });
    connect(ComPort1.get(), &SerialLink::ctsChanged, this, [this](bool on) { ComLed1->setLit(on); });
    connect(Thread1.get(), &TransportThread::stateChanged, this, &TTransport::setCaptionState);
    connect(Thread1.get(), &TransportThread::fileStarted, this, &TTransport::onFileStarted);
    connect(Thread1.get(), &TransportThread::progress, this, &TTransport::onProgress);
    connect(Thread1.get(), &TransportThread::fileFailed, this, &TTransport::onFileFailed);
    connect(Thread1.get(), &TransportThread::fileChanged, this, &TTransport::onFileChanged);
    connect(Thread1.get(), &TransportThread::lineLost, this, &TTransport::onLineLost);
    connect(Thread1.get(), &TransportThread::finished, this, &TTransport::onFinished);
    connect(Thread1.get(), &TransportThread::lineStalled, this, &TTransport::onLineStalled);
}

TTransport::~TTransport()
{
    stopAndClosePort();
}

QString TTransport::text(int line) const
{
    return LanguageText(language, line, builtInTexts().value(line));
}

void TTransport::setLanguage(const QStringList &lines)
{
    language = lines;
    StaticText1->setText(text(6));
    StaticText2->setText(text(7));
    CheckBox1->setText(text(8));
    ToolButton2->setText(text(9));
    StalledText->setText(text(12));
    showProgress();
}

void TTransport::setPortSetting(const QString &textOfSetting)
{
    Setting = TransferSetting::fromText(textOfSetting);
    FlowControl = Setting.FlowControl;
    Thread1->setFlow(FlowControl);
    applyMode();
}

void TTransport::setFile(const QString &path, const FileStamp &shown)
{
    setFileList(QStringList{path});
    Thread1->setFileStamps({shown});
}

void TTransport::setFileList(const QStringList &paths)
{
    ListBox2->clear();
    ListBox2->addItems(paths);
    Thread1->setFileList(paths);
}

bool TTransport::isPortOpen() const
{
    return ComPort1 && ComPort1->isOpen();
}

void TTransport::applyMode()
{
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
    if (Shown) return;
    Shown = true;
    FormShow();
}

void TTransport::FormShow()
{
    Platform::centreOnWorkArea(this);
    setWindowTitle(Setting.title(text(0)));
    StaticText3->setText(Setting.parameterLine(text(1), LanguageText(language, 18, QStringLiteral("Flow"))));
    ToolButton1->setText(text(3));
    Thread1->setStandby(CheckBox1->isChecked());
    QString message;
    if (!Setting.open(*ComPort1, text(2), &message)) {
        ShowCaptionedTransferMessage(this, messageCaption(language), message, [this] { close(); });
        return;
    }
    ComLed1->setLit(ComPort1->cts() == 1);
    askAboutEmptyFiles();
}

// Empty files are left out unless the operator wants them sent (DC2 and DC4
// alone): a machine that takes one may stop on an empty program.
void TTransport::askAboutEmptyFiles()
{
    QStringList empty;
    for (const QString &path : Thread1->fileList())
        if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) empty << QDir::toNativeSeparators(path);
    if (empty.isEmpty()) return;
    Thread1->setSkipEmptyFiles(true);
    QMessageBox *box = question(
        QStringLiteral("EmptyFilesQuestion"),
        LanguageText(language, 24, QStringLiteral("這些檔案是空的:%1。仍要傳送嗎(只送出開始碼與結束碼)?"))
            .arg(empty.join(QStringLiteral(", "))));
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton *button) {
        Thread1->setSkipEmptyFiles(button != box->button(QMessageBox::Yes));
    });
    box->open();
}

QMessageBox *TTransport::question(const QString &name, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, messageCaption(language), text,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->button(QMessageBox::Yes)->setText(this->text(15));
    box->button(QMessageBox::No)->setText(this->text(16));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

void TTransport::ToolButton1Click()
{
    if (isPortOpen()) Thread1->press();
}

void TTransport::ToolButton2Click()
{
    if (FileUnderWay && !CloseConfirmed)
        askToClose();
    else
        close();
}

void TTransport::askToClose()
{
    if (CloseQuestion && CloseQuestion->isVisible()) {
        CloseQuestion->raise();
        CloseQuestion->activateWindow();
        return;
    }
    const QString question =
        text(13).arg(QDir::toNativeSeparators(CurrentFile), TransferProgress::groupedNumber(Progress.done()),
                     TransferProgress::groupedNumber(Progress.total())) +
        QLatin1Char('\n') + text(14);
    QMessageBox *box = this->question(QStringLiteral("CloseQuestion"), question);
    CloseQuestion = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton *button) {
        if (button != box->button(QMessageBox::Yes)) return;
        CloseConfirmed = true;
        close();
    });
    box->open();
}

void TTransport::setCaptionState(int caption, bool xonLamp)
{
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
    CurrentFile = Thread1->fileList().value(index);
    Progress.start(size, TransferProgress::Clock::now());
    SentFraming = SendFramer();
    FileUnderWay = true;
    ProgressTimer->start();
    showProgress();
    ListBox1->clear();
    ListBox1->addItem(QString());
    // QProgressBar counts in int: large files are shown in steps.
    ProgressScale = 1;
    while (size / ProgressScale > std::numeric_limits<int>::max())
        ProgressScale *= 2;
    ProgressBar1->setRange(0, static_cast<int>(std::max<qint64>(size / ProgressScale, 1)));
    ProgressBar1->setValue(0);
}

void TTransport::onProgress(int index, qint64 position, qint64 size, const QByteArray &sent)
{
    Q_UNUSED(index);
    for (char c : sent)
        SentFraming.take(c);
    // The program is out once its second "%" or the file's last character
    // has gone (what follows the second "%" is never sent).
    const bool ended = SentFraming.ended() || position >= size;
    if (ended) {
        position = size;
        FileUnderWay = false;
        ProgressTimer->stop();
    }
    ProgressBar1->setValue(
        static_cast<int>(std::min<qint64>(position / ProgressScale, ProgressBar1->maximum())));
    Progress.update(position, TransferProgress::Clock::now());
    showProgress();
    if (sent.isEmpty()) return;
    if (ListBox1->count() == 0) ListBox1->addItem(QString());
    QString line = ListBox1->item(ListBox1->count() - 1)->text();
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
    while (ListBox1->count() > SentLinesKept)
        delete ListBox1->takeItem(0);
    ListBox1->setCurrentRow(ListBox1->count() - 1);
}

void TTransport::onFileFailed(int index, const QString &path, qint64 sent, const QString &error)
{
    Q_UNUSED(index);
    FileUnderWay = false;
    ProgressTimer->stop();
    ShowCaptionedTransferMessage(
        this, messageCaption(language),
        LanguageText(language, 19, QStringLiteral("The file %1 could not be read: %2")).arg(path, error) +
            QLatin1Char('\n') +
            LanguageText(language, 20,
                         QStringLiteral("%1 of its characters were sent; the transfer has stopped."))
                .arg(sent));
}

void TTransport::onFileChanged(int index, const QString &path)
{
    Q_UNUSED(index);
    FileUnderWay = false;
    ProgressTimer->stop();
    ShowCaptionedTransferMessage(
        this, messageCaption(language),
        LanguageText(language, 25,
                     QStringLiteral("%1 在選擇傳送之後已在磁碟上被修改、取代或刪除,已不是當時預覽的程式。"
                                    "沒有送出任何字元;請在檔案清單中檢查後再傳送。"))
            .arg(QDir::toNativeSeparators(path)));
}

void TTransport::onLineLost(int index, const QString &path, qint64 sent, const QString &error)
{
    Q_UNUSED(index);
    stopAndClosePort();
    QString message =
        LanguageText(language, 21, QStringLiteral("The port was lost: %1")).arg(error) + QLatin1Char('\n');
    if (!path.isEmpty())
        message += LanguageText(language, 22, QStringLiteral("File %1: %2 of its characters were sent."))
                       .arg(path)
                       .arg(sent);
    else
        message +=
            LanguageText(language, 23,
                         QStringLiteral("Every file had been handed to the port, but the last characters "
                                        "may not have reached the machine."));
    ShowCaptionedTransferMessage(this, messageCaption(language), message, [this] { close(); });
}

void TTransport::onFinished()
{
    FileUnderWay = false;
    stopAndClosePort();
    close();
}

void TTransport::onLineStalled(bool stalled)
{
    StalledText->setVisible(stalled);
    ComLed2->setWarning(stalled && ComLed2->isEnabled());
    showProgress();
}

void TTransport::showProgress()
{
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
    ProgressTimer->stop();
    stopAndClosePort();
    event->accept();
}
