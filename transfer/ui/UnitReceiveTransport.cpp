#include "UnitReceiveTransport.h"

#include "FolderListing.h"
#include "LanguageText.h"
#include "PlatformGui.h"
#include "SerialLink.h"
#include "TransferMessage.h"
#include "TransferProgress.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The caption of the window's messages.
QString messageCaption(const QStringList &language)
{
    return LanguageText(language, 9, QStringLiteral("message"));
}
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
        QStringLiteral("無法寫入 %1:%2。收到的字元暫存在記憶體中。")};
    return t;
}
} // namespace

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
    layout->addWidget(WriteError);
    layout->addWidget(StaticText4);
    layout->addWidget(ListBox1, 1);

    setLanguage(QStringList());
    ComPort1 = std::make_unique<SerialLink>();
    connect(ComPort1.get(), &SerialLink::received, this, &TReceiveTransport::ComPort1RxChar);
    connect(ComPort1.get(), &SerialLink::lost, this, [this](const QString &message) {
        // The window closes when the operator has read the message, not when
        // the timer finds the capture over (kept beside the target).
        Timer1->stop();
        ComPort1->close();
        QString text = this->text(11).arg(message);
        if (const QString kept = keepUnfinished(); !kept.isEmpty()) text += QStringLiteral("\n") + kept;
        ShowCaptionedTransferMessage(this, messageCaption(language), text, [this] { close(); });
    });
    connect(ToolButton1, &QToolButton::clicked, this, &QWidget::close);
    connect(SaveAsButton, &QToolButton::clicked, this, &TReceiveTransport::SaveAsClick);
    connect(Timer1, &QTimer::timeout, this, &TReceiveTransport::Timer1Timer);
    Timer1->start();
}

TReceiveTransport::~TReceiveTransport()
{
    if (ComPort1) ComPort1->close();
}

QString TReceiveTransport::text(int line) const
{
    return LanguageText(language, line, builtInTexts().value(line));
}

void TReceiveTransport::setLanguage(const QStringList &lines)
{
    language = lines;
    StaticText3->setText(text(4) + QStringLiteral(":"));
    StaticText4->setText(text(5) + QStringLiteral(":"));
    ToolButton1->setText(text(6));
    WaitingText->setText(text(7));
    SaveAsButton->setText(text(8));
}

void TReceiveTransport::setPortSetting(const QString &textOfSetting)
{
    Setting = TransferSetting::fromText(textOfSetting);
    FlowControl = Setting.FlowControl;
}

void TReceiveTransport::setFileName(const QString &path)
{
    FileName = path;
}

void TReceiveTransport::setSelectPathExt(const QString &path, const QString &ext)
{
    SelectPath = path;
    SelectExt = ext;
}

void TReceiveTransport::setNoteLookup(std::function<QString(const QString &)> lookup)
{
    NoteLookup = std::move(lookup);
}

void TReceiveTransport::setFileListSink(std::function<void(const QString &)> sink)
{
    FileListSink = std::move(sink);
}

bool TReceiveTransport::isPortOpen() const
{
    return ComPort1 && ComPort1->isOpen();
}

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
    setWindowTitle(Setting.title(text(0)));
    StaticText2->setText(Setting.parameterLine(text(1), LanguageText(language, 10, QStringLiteral("Flow"))));
    StaticText1->setText(text(3) + QStringLiteral(":") + FileName);
    // The file is created before the first character is taken: a folder that
    // cannot be written is told now, not at the end of the punch.
    QString error;
    if (!Capture.streamTo(FileName, &error)) {
        ShowCaptionedTransferMessage(this, messageCaption(language), text(12).arg(FileName, error),
                                     [this] { close(); });
        return;
    }
    QString message;
    if (!Setting.open(*ComPort1, text(2), &message))
        ShowCaptionedTransferMessage(this, messageCaption(language), message, [this] { close(); });
}

QString TReceiveTransport::keepUnfinished()
{
    if (!Capture.isStreamed()) return QString();
    const bool started =
        Capture.status() == ReceiveCapture::Receiving || Capture.status() == ReceiveCapture::Unsaved;
    const qint64 count = Capture.count();
    QString error;
    const std::optional<QString> kept = Capture.keepPartial(&error);
    if (!started) return QString();
    QString text = kept ? this->text(13).arg(TransferProgress::groupedNumber(count), *kept) : this->text(14);
    if (!error.isEmpty()) text += QStringLiteral("\n") + error;
    return text;
}

void TReceiveTransport::ComPort1RxChar(const QByteArray &bytes)
{
    // Bytes read before the port closed may still arrive after Leave.
    if (Left || Capture.status() == ReceiveCapture::Saved) return;
    qsizetype done = 0;
    while (done < bytes.size() && Capture.status() != ReceiveCapture::Saved) {
        done += Capture.feed(bytes.constData() + done, bytes.size() - done);
        if (Capture.status() == ReceiveCapture::Saving) saveCapture();
    }
    if (Capture.refusedPrograms() > 0) WaitingText->setVisible(true);
    const QString streamError = Capture.streamError();
    if (!streamError.isEmpty()) WriteError->setText(text(15).arg(Capture.streamPath(), streamError));
    WriteError->setVisible(!streamError.isEmpty());
    if (!Refresh->isActive()) Refresh->start();
}

void TReceiveTransport::showCapture()
{
    if (Capture.count() > 0)
        StaticText3->setText(text(4) + QStringLiteral(":") +
                             TransferProgress::groupedNumber(Capture.count()));
    const QList<QByteArray> &lines = Capture.lines();
    // The list shows only the lines the capture keeps in memory: when older
    // ones went, it is filled again.
    if (Capture.firstLine() != ShownFirst) {
        ListBox1->clear();
        ShownFirst = Capture.firstLine();
        ShownLines = 0;
    }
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
    if (ListBox1->count() > 0 && ListBox1->currentRow() != ListBox1->count() - 1)
        ListBox1->setCurrentRow(ListBox1->count() - 1);
}

bool TReceiveTransport::saveTo(const QString &path)
{
    showCapture();
    QString error;
    if (!Capture.save(path, &error)) {
        Capture.markSaveFailed();
        SaveAsButton->setVisible(true);
        ShowCaptionedTransferMessage(this, messageCaption(language),
                                     QStringLiteral("%1\n%2").arg(path, error));
        return false;
    }
    Capture.markSaved();
    SaveAsButton->setVisible(false);
    WaitingText->setVisible(false);
    if (FileListSink) {
        if (const std::optional<QString> row =
                SavedFileRow(path, SelectPath, SelectExt, Setting.Port.at(PortMask), NoteLookup))
            FileListSink(*row);
    }
    return true;
}

void TReceiveTransport::saveCapture()
{
    saveTo(FileName);
}

void TReceiveTransport::SaveAsClick()
{
    const QString path = QFileDialog::getSaveFileName(this, QString(), FileName);
    if (!path.isEmpty()) saveCaptureAs(path);
}

bool TReceiveTransport::saveCaptureAs(const QString &path)
{
    if (Left || Capture.status() != ReceiveCapture::Unsaved) return false;
    if (!saveTo(path)) return false;
    FileName = path;
    StaticText1->setText(text(3) + QStringLiteral(":") + FileName);
    return true;
}

void TReceiveTransport::Timer1Timer()
{
    if (Capture.status() == ReceiveCapture::Saved) close();
}

void TReceiveTransport::closeEvent(QCloseEvent *event)
{
    const bool first = !Left;
    Left = true;
    Timer1->stop();
    if (ComPort1) ComPort1->close();
    event->accept();
    // What arrived of a program that did not end is kept, and the operator
    // told where (the window is gone by then).
    if (first) {
        if (const QString kept = keepUnfinished(); !kept.isEmpty())
            ShowCaptionedTransferMessage(nullptr, messageCaption(language), kept);
    }
}
