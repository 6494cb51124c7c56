/*
 * A window for auto mode on one port setting, driving an AutoModeSession it owns and creates
 * without a parent. It builds a receive area (one pane on a direct line, an eight-device grid on a
 * wireless one), a send pane beside the log list, a right-edge tool bar, a warning label and a
 * status bar. The session's signals feed the widgets: log lines are appended and trimmed, pane
 * changes pull the session's text again, learned peers colour their address labels, and lost ports
 * and problems show in the warning label. setPortSetting() picks the layout, sets the log file and
 * starts the session without waiting for the port; an open failure is kept until the window is
 * shown and then told in a message whose follow-up closes the window. Closing stops the session
 * once and hands the geometry to the sink.
 */
#include "UnitWATransport.h"

#include "AutoModeSession.h"
#include "LanguageText.h"
#include "OptionDefaults.h"
#include "PlatformGui.h"
#include "TransferMessage.h"
#include "UnitComPortFunction.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The index is the number passed to text(); index 0 is the window-title suffix, and each text(n)
// call relies on this order.
const QStringList &builtInTexts()
{
    static const QStringList t{QString(),
                               QStringLiteral("接收內容"),
                               QStringLiteral("傳送內容"),
                               QStringLiteral("傳送紀錄"),
                               QStringLiteral("清除傳輸紀錄"),
                               QStringLiteral("離開"),
                               QStringLiteral("無法開啟連接埠"),
                               QStringLiteral("連接埠中斷:%1。每隔數秒重新開啟。"),
                               QStringLiteral("問題:%1"),
                               QStringLiteral("放棄等待中的回覆"),
                               QStringLiteral("%1 正在等候機台。放棄它,其他機台才能繼續。")};
    return t;
}

// The log keeps this many lines; the device panes and the send pane show the
// session's last lines.
constexpr int LogListLines = 10000;

// Colours of a device's address label: red until peerLearned() reports it known, green after.
const char *const Red = "background-color: rgb(255, 0, 0);";
const char *const Green = "background-color: rgb(0, 255, 0);";

// The session's signals make the window replace the whole text of a pane, so it is read-only and
// unwrapped, with both scroll bars always shown.
QPlainTextEdit *newPane(QWidget *parent, const QString &objectName)
{
    auto *pane = new QPlainTextEdit(parent);
    pane->setObjectName(objectName);
    pane->setReadOnly(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return pane;
}

QLabel *newHeading(QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// After setPlainText() the view would start at the top; this brings the newest lines into view.
void scrollToEnd(QPlainTextEdit *pane)
{
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

} // namespace

// The session has no Qt parent, so the unique_ptr alone decides when it goes; the destructor
// relies on that order.
TWATransport::TWATransport(QWidget *parent)
    : QWidget(parent, Qt::Window), Session(std::make_unique<AutoModeSession>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TWATransport"));
    setWindowTitle(QStringLiteral("WATransport"));

    // Receive area: one pane (direct line) or the device grid (wireless).
    auto *receivePanel = new QWidget(this);
    receivePanel->setObjectName(QStringLiteral("ReceivePanel"));
    ReceiveText = newHeading(receivePanel, QStringLiteral("ReceiveText"));
    ReceiveMemo = newPane(receivePanel, QStringLiteral("ReceiveMemo"));
    IPGridPanel = new QWidget(receivePanel);
    IPGridPanel->setObjectName(QStringLiteral("IPGridPanel"));
    auto *grid = new QGridLayout(IPGridPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    // Device i goes to row i / 4, column i % 4, e.g. device 5 at row 1, column 1; IPAddr and Memo
    // use the same index as peerLearned() and showPane().
    for (int i = 0; i < 8; ++i) {
        auto *box = new QGroupBox(QStringLiteral("Device[%1]").arg(i), IPGridPanel);
        box->setObjectName(QStringLiteral("DeviceBox%1").arg(i));
        IPAddr[i] = new QLabel(QStringLiteral("0.0.0.0"), box);
        IPAddr[i]->setObjectName(QStringLiteral("IPAddr%1").arg(i));
        IPAddr[i]->setAlignment(Qt::AlignCenter);
        IPAddr[i]->setStyleSheet(QLatin1String(Red));
        Memo[i] = newPane(box, QStringLiteral("Memo%1").arg(i));
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(4, 4, 4, 4);
        boxLayout->addWidget(IPAddr[i]);
        boxLayout->addWidget(Memo[i], 1);
        grid->addWidget(box, i / 4, i % 4);
    }
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    for (int r = 0; r < 2; ++r)
        grid->setRowStretch(r, 1);
    // Shown only when setPortSetting() finds a "Wireless" line; ReceiveMemo shows otherwise.
    IPGridPanel->setVisible(false);
    auto *receiveLayout = new QVBoxLayout(receivePanel);
    receiveLayout->setContentsMargins(0, 0, 0, 0);
    receiveLayout->addWidget(ReceiveText);
    receiveLayout->addWidget(ReceiveMemo, 1);
    receiveLayout->addWidget(IPGridPanel, 1);

    // Lower part: the send pane and the log side by side.
    SendStatusPanel = new QWidget(this);
    SendStatusPanel->setObjectName(QStringLiteral("SendStatusPanel"));
    SendPanel = new QWidget(SendStatusPanel);
    SendPanel->setObjectName(QStringLiteral("SendPanel"));
    SendText = newHeading(SendPanel, QStringLiteral("SendText"));
    SendMemo = newPane(SendPanel, QStringLiteral("SendMemo"));
    auto *sendLayout = new QVBoxLayout(SendPanel);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    sendLayout->addWidget(SendText);
    sendLayout->addWidget(SendMemo, 1);
    LogPanel = new QWidget(SendStatusPanel);
    LogPanel->setObjectName(QStringLiteral("LogPanel"));
    LogText = newHeading(LogPanel, QStringLiteral("LogText"));
    LogListBox = new QListWidget(LogPanel);
    LogListBox->setObjectName(QStringLiteral("LogListBox"));
    LogListBox->setUniformItemSizes(true);
    auto *logLayout = new QVBoxLayout(LogPanel);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(LogText);
    logLayout->addWidget(LogListBox, 1);
    Splitter2 = new QSplitter(Qt::Horizontal, SendStatusPanel);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->addWidget(SendPanel);
    Splitter2->addWidget(LogPanel);
    Splitter2->setChildrenCollapsible(false);
    auto *lowerLayout = new QVBoxLayout(SendStatusPanel);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(Splitter2);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->addWidget(receivePanel);
    Splitter1->addWidget(SendStatusPanel);
    Splitter1->setChildrenCollapsible(false);

    // Tool bar on the right edge.
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setOrientation(Qt::Vertical);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setIconSize(QSize(32, 32));
    auto button = [&](const char *name, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(toolBar);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setMinimumWidth(96);
        toolBar->addWidget(b);
        return b;
    };
    ToolButtonSaveLog = button("ToolButtonSaveLog", QStyle::SP_DialogSaveButton);
    ToolButtonSaveLog->setText(QStringLiteral("儲存傳輸紀錄"));
    // addWidget() has just added this button's action as the last one, so only the save button is
    // hidden.
    toolBar->actions().constLast()->setVisible(false);
    ToolButtonClsLog = button("ToolButtonClsLog", QStyle::SP_DialogResetButton);
    ToolButtonDropReply = button("ToolButtonDropReply", QStyle::SP_MediaStop);
    // showWaiting() enables it only while a reply waits for its machine.
    ToolButtonDropReply->setEnabled(false);
    ToolButtonClose = button("ToolButtonClose", QStyle::SP_DialogCloseButton);

    ProblemText = NewWarningLabel(this, QStringLiteral("ProblemText"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setMinimumWidth(350);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setMinimumWidth(200);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);

    auto *body = new QHBoxLayout;
    body->addWidget(Splitter1, 1);
    body->addWidget(toolBar);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(body, 1);
    layout->addWidget(ProblemText);
    layout->addWidget(StatusBar1);

    // Sets every caption from text(n) with no language lines loaded, and the drop button from the
    // session's waiting reply.
    setLanguage(QStringList());
    // Not shown yet, so this only resizes and stores Geometry; showEvent() applies the splitter
    // parts later.
    setWindowsSize(getWindowsSizeDefault());

    // Both the session's log (with its file) and the list are emptied, so the list keeps no lines
    // the session has dropped.
    connect(ToolButtonClsLog, &QToolButton::clicked, this, [this] {
        Session->clearLog();
        LogListBox->clear();
    });
    connect(ToolButtonDropReply, &QToolButton::clicked, this, [this] { Session->dropWaitingReply(); });
    connect(ToolButtonClose, &QToolButton::clicked, this, &QWidget::close);
    AutoModeSession *s = Session.get();
    // A lost port is tried again: portLost shows the warning and portRestored hides it.
    s->setReconnect(true);
    connect(s, &AutoModeSession::logAdded, this, &TWATransport::addLogLine);
    connect(s, &AutoModeSession::paneChanged, this, &TWATransport::showPane);
    connect(s, &AutoModeSession::sendPaneChanged, this, [this] {
        SendMemo->setPlainText(Session->sendText());
        scrollToEnd(SendMemo);
    });
    connect(s, &AutoModeSession::peerLearned, this, &TWATransport::peerLearned);
    connect(s, &AutoModeSession::waitingChanged, this, &TWATransport::showWaiting);
    connect(s, &AutoModeSession::portLost, this, [this](const QString &m) { warn(text(7).arg(m)); });
    connect(s, &AutoModeSession::portRestored, ProblemText, &QWidget::hide);
    // Only a failure needs handling; on success the status panels already came from the setting.
    connect(s, &AutoModeSession::started, this, [this](bool ok, const QString &error) {
        if (ok) return;
        OpenError = text(6) + QLatin1Char('\n') + error;
        // Not yet shown: showEvent() tells it.
        if (Shown) ShowTransferMessage(this, OpenError, [this] { close(); });
    });
    connect(s, &AutoModeSession::problem, this, [this](const QString &m) { warn(text(8).arg(m)); });
}

TWATransport::~TWATransport()
{
    // Stopping before the members are destroyed closes the port and the log while this window's
    // slots are still valid.
    Session->stop();
    Session->disconnect(this); // the panes go before the session
}

QString TWATransport::text(int line) const
{
    // value() gives an empty string for an index past the built-in list.
    return LanguageText(language, line, builtInTexts().value(line));
}

void TWATransport::setLanguage(const QStringList &lines)
{
    language = lines;
    ReceiveText->setText(text(1));
    SendText->setText(text(2));
    LogText->setText(text(3));
    ToolButtonClsLog->setText(text(4));
    ToolButtonClose->setText(text(5));
    ToolButtonDropReply->setText(text(9));
    // Redoes the drop button's tip in the new language for the reply now waiting.
    showWaiting(Session->waitingReply());
}

// The drop button is there for a reply that waits for its machine; its tip
// says which.
void TWATransport::showWaiting(const QString &reply)
{
    // The tip fills text(10) with the reply as waitingReply() gives it, e.g. "Device[2]
    // READ:path".
    ToolButtonDropReply->setEnabled(!reply.isEmpty());
    ToolButtonDropReply->setToolTip(reply.isEmpty() ? QString() : text(10).arg(reply));
}

void TWATransport::setOptionsProvider(std::function<AutoModeOptions()> provider)
{
    Session->setOptionsProvider(std::move(provider));
}

void TWATransport::setGeometrySink(std::function<void(const QString &)> sink)
{
    GeometrySink = std::move(sink);
}

void TWATransport::setPortSetting(const QStringList &fields)
{
    // Padding to PortFieldCount keeps every Port.at() below and in FormActivate() in range on a
    // short list.
    Port = fields;
    while (Port.size() < PortFieldCount)
        Port << QString();
    const bool wireless = Port.at(PortType) == QLatin1String("Wireless");
    ReceiveMemo->setVisible(!wireless);
    IPGridPanel->setVisible(wireless);
    // Set before startAsync(), which loads the log file as start() does.
    Session->setLogFile(AutoModeLogFile(Port.at(PortName)));
    // The port opens without holding the window (a device server's host name
    // may take seconds to look up); started() tells the outcome.
    QString error;
    const bool opening = Session->startAsync(Port, &error);
    // Lines loaded from the file at start are copied here; later lines arrive through logAdded.
    for (const QString &line : Session->logLines())
        LogListBox->addItem(line);
    LogListBox->scrollToBottom();
    // Only a failure at once (fields that make no line parameters) lands here; a port that cannot
    // be opened is told later through started().
    if (!opening) OpenError = text(6) + QLatin1Char('\n') + error;
    FormActivate();
}

// The text is "width,height,lower height,send width"; with fewer than four numbers nothing
// changes. E.g. "800,600,200,300" resizes to 800x600 and, once shown, gives the lower panel 200
// and the send pane 300 pixels.
void TWATransport::setWindowsSize(const QString &textOfSize)
{
    QList<int> values;
    OptionDefaults::ParseGeometry(textOfSize, &values);
    if (values.size() < 4) return;
    Geometry = values;
    resize(values.at(0), values.at(1));
    if (Shown) {
        // The splitters share out their room less their handles.
        const QList<int> heights = Splitter1->sizes(), widths = Splitter2->sizes();
        // E.g. heights 380 and 200 with a saved 250: the total 580 becomes {330, 250}; max(1, …)
        // keeps the other side above zero when the saved size exceeds the room.
        const int height = heights.value(0) + heights.value(1), width = widths.value(0) + widths.value(1);
        Splitter1->setSizes({std::max(1, height - values.at(2)), values.at(2)});
        Splitter2->setSizes({values.at(3), std::max(1, width - values.at(3))});
    }
}

// Same order setWindowsSize() reads, so the string given to the sink can be fed back.
QString TWATransport::getWindowsSize() const
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(width())
        .arg(height())
        .arg(SendStatusPanel->height())
        .arg(SendPanel->width());
}

QString TWATransport::getWindowsSizeDefault()
{
    OptionEnvironment env;
    env.workArea = Platform::workArea();
    return OptionDefaults::autoModeWindowsSize(env);
}

bool TWATransport::isPortOpen() const
{
    return Session->isOpen();
}

void TWATransport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show centres and sizes the panels; later shows would undo the operator's own
    // changes.
    if (Shown) return;
    Shown = true;
    Platform::centreOnWorkArea(this);
    // The panels take their sizes once the window has its own.
    if (Geometry.size() >= 4) {
        // Forces the layout so the splitters have real sizes to share out; the window keeps its
        // current size and only the two panel sizes come from Geometry.
        layout()->activate();
        setWindowsSize(
            QStringLiteral("%1,%2,%3,%4").arg(width()).arg(height()).arg(Geometry.at(2)).arg(Geometry.at(3)));
    }
    FormActivate();
    // A failure recorded before the window was shown.
    if (!OpenError.isEmpty()) ShowTransferMessage(this, OpenError, [this] { close(); });
}

void TWATransport::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Each time the window becomes active the title and status panels are set again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Title and status panels: the setting's name, its line, its folder and extension.
void TWATransport::FormActivate()
{
    // Before setPortSetting() the fields are empty and there is nothing to show.
    if (Port.isEmpty()) return;
    setWindowTitle(Port.at(PortName) + QLatin1Char('-') + text(0));
    // E.g. port COM1, baud 9600, parity "Even", 7 data bits, 1 stop bit and flow "Xon/Xoff" give
    // "COM1(9600,E,7,1)Xon/Xoff"; only the parity's first letter is kept.
    StatusPanel0->setText(QStringLiteral("%1(%2,%3,%4,%5)%6")
                              .arg(Port.at(PortPort), Port.at(PortBaud), Port.at(PortParity).left(1),
                                   Port.at(PortDataBits), Port.at(PortStopBits), Port.at(PortFlow)));
    // mid(1) drops the mask's first character, e.g. "*.nc" shows as ".nc".
    StatusPanel1->setText(
        QStringLiteral("Path=%1 Ext=%2").arg(Port.at(PortFolder), Port.at(PortMask).mid(1)));
}

void TWATransport::showPane(int device)
{
    // Any negative device is the direct line's pane; otherwise & 7 keeps the index within the
    // eight panes, e.g. 9 gives pane 1.
    QPlainTextEdit *pane = device < 0 ? ReceiveMemo : Memo.at(device & 7);
    pane->setPlainText(Session->paneText(device));
    scrollToEnd(pane);
}

void TWATransport::addLogLine(const QString &line)
{
    LogListBox->addItem(line);
    // Oldest items go first; takeItem() hands the item over, so it must be deleted here.
    while (LogListBox->count() > LogListLines)
        delete LogListBox->takeItem(0);
    LogListBox->scrollToBottom();
}

void TWATransport::warn(const QString &message)
{
    ProblemText->setText(message);
    ProblemText->setVisible(true);
}

void TWATransport::peerLearned(int index, const QString &address, bool known)
{
    // Indices outside 0 .. 7 are ignored, as there are only eight address labels.
    if (index < 0 || index > 7) return;
    IPAddr[index]->setText(address);
    IPAddr[index]->setStyleSheet(QLatin1String(known ? Green : Red));
}

void TWATransport::closeEvent(QCloseEvent *event)
{
    // Closed makes stop(), the geometry sink and the message run once, however many close events
    // arrive.
    if (!Closed) {
        Closed = true;
        QStringList problems;
        // problem() signals sent during stop() are gathered rather than shown in the warning label
        // of a closing window; the lambda holds a local by reference, so the connection is removed
        // right after.
        auto collect = connect(Session.get(), &AutoModeSession::problem, this,
                               [&problems](const QString &m) { problems << m; });
        Session->stop();
        disconnect(collect);
        if (GeometrySink) GeometrySink(getWindowsSize());
        // The log could not be saved: the operator closing the window hears of it.
        if (!problems.isEmpty()) ShowTransferMessage(nullptr, problems.join(QLatin1Char('\n')));
    }
    // Closing is never refused; with WA_DeleteOnClose the window is then deleted and its
    // destructor runs.
    event->accept();
}
