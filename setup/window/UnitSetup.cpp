/*
 * Builds and drives the setup window: a tool bar of port texts, a form of the adapter's settings
 * in three columns, and a frameless progress form. OPEN starts an asynchronous open through the
 * AdapterSession, and portOpened then enables READ and WRITE. Each of them starts a job and shows
 * the progress form until a completed, time-out or lost-line signal hides it and shows a message.
 * The port texts are read from Setup.ini at start and written back on close. The menu moves the
 * form's values to and from settings files.
 */
#include "UnitSetup.h"

#include "FileDialogs.h"
#include "NetworkSerialDevice.h"
#include "Platform.h"
#include "SetupControls.h"
#include "TextFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A read-only value display: a sunken panel whose text the mouse can select but not edit.
QLabel *sunkenText(const QString &objectName, const QString &text, QWidget *parent,
                   Qt::Alignment align = Qt::AlignCenter)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A message box sizes itself to its text, and a short text ("Timeout.") left
// the desktop too little title bar for "message": a spacer across the box
// gives the title its room, and the lines of its details theirs (up to a
// limit, past which they wrap).
void giveRoom(QMessageBox *box)
{
    // The title is measured in the font the application gives MDI title bars.
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    // Half as much again: title bars often use a larger or bold font.
    int width = title.horizontalAdvance(box->windowTitle()) * 3 / 2 + TMain::TitleBarRoom;
    // The text stands beside the box's icon column, with the grid's spacing.
    const QFontMetrics text(box->font());
    const int beside = 48;
    for (const QString &line : box->informativeText().split(QLatin1Char('\n')))
        width = std::max(width, std::min(text.horizontalAdvance(line) + beside, 480));
    // The spacer has no height and spans the grid's new bottom row, so it only raises the box's
    // least width. A layout that is not a grid gets nothing.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
}

QComboBox *toolBarList(const QString &objectName, const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->addItems(items);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

void selectText(QComboBox *box, const QString &text)
{
    // Case is ignored when matching. An unknown text is added only to an editable box (the port
    // list) and only when it is not empty. Any other miss selects the first item, so an unknown
    // baud text from Setup.ini falls back to item 0.
    int i = box->findText(text, Qt::MatchFixedString);
    if (i < 0 && box->isEditable() && !text.isEmpty()) {
        box->addItem(text);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i < 0 ? 0 : i);
}

QGroupBox *box(const QString &title, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(title);
    return group;
}

// The ports present, the one the platform takes by default first; a device
// that Setup.ini names and that exists (a pseudo-terminal, say) is kept too,
// and so is a device server in the network (tcp://, rfc2217://).
QStringList portList(const QString &setupIni)
{
    // The default port moves to the front only when it is present. removeAll also drops any
    // duplicate of it.
    QStringList ports = Platform::serialPortNames();
    const QString preferred = Platform::defaultSerialPort();
    if (ports.removeAll(preferred) > 0) ports.prepend(preferred);
    QStringList lines;
    if (QFileInfo::exists(setupIni) && TextFile::readLines(setupIni, &lines)) {
        // The second line of Setup.ini holds the saved port. value(1) gives an empty text when the
        // file is shorter, and then nothing is added.
        const QString saved = lines.value(1).trimmed();
        if (!saved.isEmpty() && !ports.contains(saved) &&
            (QFileInfo::exists(saved) || NetworkPortName::isNetworkName(saved)))
            ports << saved;
    }
    return ports;
}

} // namespace

TProg::TProg(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), Bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("TProg"));
    // Fixed at 300 by 50 and without a frame, the form shows only the bar.
    setFixedSize(300, 50);
    setModal(true);
    Bar->setObjectName(QStringLiteral("ProgressBar1"));
    Bar->setRange(0, 100);
    Bar->setTextVisible(false);
    Bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Bar);
}

// Each tick adds 10, and a full bar first drops to 0. The bar therefore reads 10, 20, ... 100,
// then 10 again, while x keeps counting.
void TProg::tick()
{
    ++x;
    if (Bar->value() >= 100) Bar->setValue(0);
    Bar->setValue(Bar->value() + 10);
}

// Escape ends up here, so the form stays up; endProgress hides it.
void TProg::reject()
{
    // Only the end of the job closes the form.
}

void TProg::showEvent(QShowEvent *event)
{
    // Every showing starts from an empty bar and a zero count, centred in the primary screen's
    // free area. On a 1920 by 1040 area at the origin, the form goes to 810, 495.
    x = 0;
    Bar->setValue(0);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    QDialog::showEvent(event);
}

void TProg::hideEvent(QHideEvent *event)
{
    // x is reset on hiding too, so it never carries over between jobs.
    x = 0;
    QDialog::hideEvent(event);
}

// The progress form is a child of the window and is made before any job can start.
TMain::TMain(QWidget *parent) : QMainWindow(parent), P(new TProg(this))
{
    setObjectName(QStringLiteral("TMain"));
    setWindowTitle(QStringLiteral("Tarvik Setup"));

    QMenu *files = menuBar()->addMenu(QStringLiteral("Files(&F)"));
    files->setObjectName(QStringLiteral("Files"));
    SaveSettingsItem = files->addAction(QStringLiteral("Save Settings(&S)"), this, &TMain::SaveSettingsClick);
    SaveSettingsItem->setObjectName(QStringLiteral("SaveSettings"));
    LoadSettingsItem = files->addAction(QStringLiteral("Load Settings(&L)"), this, &TMain::LoadSettingsClick);
    LoadSettingsItem->setObjectName(QStringLiteral("LoadSettings"));
    // Exit goes through close(), so closeEvent saves the port texts as EXIT and the window's own
    // close do.
    ExitItem = files->addAction(QStringLiteral("Exit(&E)"), this, &QWidget::close);
    ExitItem->setObjectName(QStringLiteral("Exit"));

    buildToolBar();
    auto *central = new QWidget(this);
    auto *columns = new QHBoxLayout(central);
    columns->addWidget(buildLeftColumn());
    columns->addWidget(buildMiddleColumn(), 1);
    columns->addWidget(buildRightColumn());
    setCentralWidget(central);

    // Setup.ini selects the tool bar's entries.
    const QuenbyPort saved = ReadSetupIni(setupIniPath(), portList(setupIniPath()));
    // These run after buildToolBar has filled the lists. Only the editable port list can take a
    // saved text it lacks; the other lists fall back to their first entry.
    selectText(PortCom, saved.port);
    selectText(BaudCom, saved.baud);
    selectText(ParityCom, saved.parity);
    selectText(DataCom, saved.data);
    selectText(StopCom, saved.stop);
    selectText(FlowCom, saved.flow);

    AdapterJobRunner &runner = Session.runner();
    // The progress form ticks on the runner's watch only while it is visible, so a tick outside a
    // job changes nothing.
    connect(&runner, &AdapterJobRunner::watchTicked, this, [this] {
        if (P->isVisible()) P->tick();
    });
    connect(&Session, &AdapterSession::opened, this, &TMain::portOpened);
    connect(&Session, &AdapterSession::readDecoded, this, &TMain::showReading);
    connect(&Session, &AdapterSession::readCompleted, this, [this] {
        endProgress();
        showMessage(AdapterMessage::ReadCompleted);
    });
    connect(&Session, &AdapterSession::setupCompleted, this, [this] {
        endProgress();
        showMessage(AdapterMessage::SetupCompleted);
    });
    connect(&Session, &AdapterSession::timedOut, this, [this] {
        endProgress();
        showMessage(AdapterMessage::Timeout, TimeoutAdvice);
    });
    // A lost line closes the session before the message, so the caption returns to OPEN and READ
    // and WRITE are disabled.
    connect(&Session, &AdapterSession::lineLost, this, [this](const QString &message) {
        Session.close();
        setPortOpen(false);
        endProgress();
        showMessage(message);
    });
    // The window starts closed: the caption is OPEN and READ and WRITE are off.
    setPortOpen(false);
}

const QString TMain::TimeoutAdvice = QStringLiteral("The adapter did not answer. Check:\n"
                                                    "- the adapter's speed and frame: the same baud rate,\n"
                                                    "   parity, data bits and stop bits as in the tool bar\n"
                                                    "- the cable between the PC and the adapter\n"
                                                    "- the adapter's power");

TMain::~TMain()
{
    // Closing here as well ends any open port when the window is destroyed without a close event.
    Session.close();
}

QString TMain::setupIniPath() const
{
    // The folder text is joined as it is, with no separator added.
    return Platform::dataFolder() + QStringLiteral("Setup.ini");
}

void TMain::buildToolBar()
{
    QToolBar *bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    // The list is built from Setup.ini here and again in the constructor for ReadSetupIni.
    PortCom = toolBarList(QStringLiteral("PortCom"), portList(setupIniPath()), bar);
    // A device path can be typed too (a pseudo-terminal is not in the system's list).
    PortCom->setEditable(true);
    // Enter does not add a typed device to the list, but currentText still returns it.
    PortCom->setInsertPolicy(QComboBox::NoInsert);
    PortCom->setMinimumContentsLength(10);
    BaudCom = toolBarList(QStringLiteral("BaudCom"), QuenbyBaudTexts(), bar);
    ParityCom = toolBarList(QStringLiteral("ParityCom"), QuenbyParityTexts(), bar);
    DataCom = toolBarList(QStringLiteral("DataCom"), QuenbyDataTexts(), bar);
    StopCom = toolBarList(QStringLiteral("StopCom"), QuenbyStopTexts(), bar);
    FlowCom = toolBarList(QStringLiteral("FlowCom"), QuenbyFlowTexts(), bar);
    for (QComboBox *c : {PortCom, BaudCom, ParityCom, DataCom, StopCom, FlowCom})
        bar->addWidget(c);
    auto *spacer = new QWidget(bar);
    spacer->setFixedWidth(16);
    bar->addWidget(spacer);
    OPENButton = new QPushButton(QStringLiteral("OPEN"), bar);
    OPENButton->setObjectName(QStringLiteral("OPENButton"));
    bar->addWidget(OPENButton);
    connect(OPENButton, &QPushButton::clicked, this, &TMain::OPENButtonClick);
}

QWidget *TMain::buildLeftColumn()
{
    auto *column = new QWidget(this);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    VerText =
        sunkenText(QStringLiteral("VerText"), QStringLiteral("  Firmware Version ="), column, Qt::AlignLeft);
    v->addWidget(VerText);

    auto labelled = [](QGroupBox *group, const QString &label, QWidget *field) {
        auto *g = new QGridLayout(group);
        g->addWidget(new QLabel(label, group), 0, 0);
        g->addWidget(field, 0, 1);
        g->setColumnStretch(1, 1);
        return g;
    };
    QGroupBox *idBox = box(QStringLiteral("ID:"), column);
    IDEdit = new QLineEdit(idBox);
    IDEdit->setObjectName(QStringLiteral("IDEdit"));
    // The ID is capped at the adapter's length. Input methods are off, so only plain key input
    // reaches it.
    IDEdit->setMaxLength(AdapterSettings::IdLength);
    IDEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    labelled(idBox, QStringLiteral("ID:"), IDEdit);
    v->addWidget(idBox);

    QGroupBox *jtBox = box(QStringLiteral("Join Token by IP address"), column);
    JTText = sunkenText(QStringLiteral("JTText"), QStringLiteral("0.0.0.0"), jtBox);
    labelled(jtBox, QStringLiteral("Address:"), JTText);
    v->addWidget(jtBox);

    // All nine address entries are made first and then reparented: IP[8] to the link-token box,
    // IP[0] to IP[7] to the peer box.
    for (int i = 0; i < 9; ++i) {
        IP[i] = new IpAddressEdit(column);
        IP[i]->setObjectName(QStringLiteral("IP%1").arg(i));
    }
    QGroupBox *ltBox = box(QStringLiteral("Link Token by IP address"), column);
    IP[8]->setParent(ltBox);
    labelled(ltBox, QStringLiteral("Address:"), IP[8]);
    v->addWidget(ltBox);

    QGroupBox *ptBox = box(QStringLiteral("Peer Token by IP address"), column);
    PTText = sunkenText(QStringLiteral("PTText"), QStringLiteral("0"), ptBox);
    QGridLayout *pt = labelled(ptBox, QStringLiteral("Peer Index:"), PTText);
    pt->setVerticalSpacing(2);
    for (int i = 0; i < 8; ++i) {
        IP[i]->setParent(ptBox);
        // Peer rows start at row 1, below the peer index row.
        pt->addWidget(new QLabel(QStringLiteral("Address[%1]:").arg(i), ptBox), i + 1, 0);
        pt->addWidget(IP[i], i + 1, 1);
    }
    v->addWidget(ptBox);

    QGroupBox *pmBox = box(QStringLiteral("Peer Mask"), column);
    auto *pm = new QGridLayout(pmBox);
    pm->addWidget(new QLabel(QStringLiteral("Peer Mask:"), pmBox), 0, 0, 2, 1);
    // Two rows of four: button i goes to row i/4, column 1 + i%4, so button 5 sits at row 1,
    // column 2. Column 0 holds the label spanning both rows.
    for (int i = 0; i < 8; ++i) {
        PM[i] = new QPushButton(QString::number(i), pmBox);
        PM[i]->setObjectName(QStringLiteral("PM%1").arg(i));
        PM[i]->setCheckable(true);
        PM[i]->setFixedWidth(PM[i]->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 24);
        pm->addWidget(PM[i], i / 4, 1 + i % 4);
    }
    v->addWidget(pmBox);
    v->addStretch(1);
    return column;
}

QWidget *TMain::buildMiddleColumn()
{
    auto *column = new QWidget(this);
    auto *g = new QGridLayout(column);
    g->setContentsMargins(0, 0, 0, 0);
    CNGroup = new RadioGroup(QStringLiteral("CNGroup"), QStringLiteral("Channel Number"),
                             AdapterChannelTexts(), column);
    CPGroup = new RadioGroup(QStringLiteral("CPGroup"), QStringLiteral("Channel Power"), AdapterPowerTexts(),
                             column);
    TFNGroup = new RadioGroup(QStringLiteral("TFNGroup"), QStringLiteral("TX failure notification"),
                              {QStringLiteral("OFF"), QStringLiteral("ON")}, column);
    SAGroup = new RadioGroup(QStringLiteral("SAGroup"), QStringLiteral("Show Address"),
                             {QStringLiteral("Disable"), QStringLiteral("Enable")}, column);
    BRGroup = new RadioGroup(QStringLiteral("BRGroup"), QStringLiteral("Baud Rate"), AdapterSpeedTexts(),
                             column, 2);
    PBGroup = new RadioGroup(QStringLiteral("PBGroup"), QStringLiteral("Parity Bit"),
                             {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Eevn")}, column);
    SBGroup = new RadioGroup(QStringLiteral("SBGroup"), QStringLiteral("Stop Bit"),
                             {QStringLiteral("1"), QStringLiteral("2")}, column);
    DBGroup = new RadioGroup(QStringLiteral("DBGroup"), QStringLiteral("Data Bit"),
                             {QStringLiteral("8-Bit"), QStringLiteral("7-Bit")}, column);
    FCGroup = new RadioGroup(QStringLiteral("FCGroup"), QStringLiteral("Flow Control"),
                             {QStringLiteral("Disable"), QStringLiteral("Enable")}, column);
    g->addWidget(CNGroup, 0, 0);
    g->addWidget(CPGroup, 0, 1);
    g->addWidget(TFNGroup, 1, 0);
    g->addWidget(SAGroup, 1, 1);
    g->addWidget(BRGroup, 2, 0);
    g->addWidget(PBGroup, 2, 1);
    g->addWidget(DBGroup, 3, 0);
    g->addWidget(SBGroup, 3, 1);
    g->addWidget(FCGroup, 4, 0);

    auto *status = new QGroupBox(column);
    status->setObjectName(QStringLiteral("StatusBox"));
    auto *s = new QGridLayout(status);
    // Each entry pairs a member with its object name and label, so one loop fills RPText to
    // DIOText in order.
    const struct
    {
        QLabel **field;
        const char *name;
        const char *label;
    } rows[] = {{&RPText, "RPText", "Report Period:"},
                {&BRPText, "BRPText", "Battery Report Period:"},
                {&ACText, "ACText", "ADC Control:"},
                {&ATText, "ATText", "ADC Threshold:"},
                {&DIOText, "DIOText", "Digital IO:"}};
    int row = 0;
    for (const auto &r : rows) {
        *r.field = sunkenText(QLatin1String(r.name), QStringLiteral("0"), status);
        s->addWidget(new QLabel(QLatin1String(r.label), status), row, 0);
        s->addWidget(*r.field, row++, 1);
    }
    s->setColumnStretch(1, 1);
    // The status box spans both columns; row 6 takes any spare height.
    g->addWidget(status, 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    return column;
}

QWidget *TMain::buildRightColumn()
{
    auto *column = new QWidget(this);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    // b is a reference to the member pointer, so the member itself receives the new button.
    auto button = [&](QPushButton *&b, const QString &name, const QString &caption) {
        b = new QPushButton(caption, column);
        b->setObjectName(name);
        b->setMinimumSize(90, 40);
        v->addWidget(b);
    };
    button(READButton, QStringLiteral("READButton"), QStringLiteral("READ"));
    button(WRITEButton, QStringLiteral("WRITEButton"), QStringLiteral("WRITE"));
    // The stretch pushes EXIT to the bottom, apart from READ and WRITE.
    v->addStretch(1);
    button(EXITButton, QStringLiteral("EXITButton"), QStringLiteral("EXIT"));
    connect(READButton, &QPushButton::clicked, this, &TMain::READButtonClick);
    connect(WRITEButton, &QPushButton::clicked, this, &TMain::WRITEButtonClick);
    connect(EXITButton, &QPushButton::clicked, this, &QWidget::close);
    return column;
}

QuenbyPort TMain::port() const
{
    // Only the port text is trimmed, since it may have been typed.
    return {PortCom->currentText().trimmed(), BaudCom->currentText(), ParityCom->currentText(),
            DataCom->currentText(),           StopCom->currentText(), FlowCom->currentText()};
}

std::optional<AdapterSettings> TMain::settingsFromControls(QString *error) const
{
    AdapterSettings s;
    s.id = IDEdit->text();
    // The lambda stores the entry's address or, on failure, a message naming the setting. The name
    // index is 1 for the link token and entry + 2 for a peer, so IP[3] uses name 5.
    const auto address = [&](int entry, AdapterAddress *into) {
        const auto a = IP[entry]->address();
        if (a)
            *into = *a;
        else if (error)
            *error = QStringLiteral("The %1 \"%2\" is not a whole address a.b.c.d.")
                         .arg(AdapterSettingNames().value(entry == 8 ? 1 : entry + 2), IP[entry]->text());
        return a.has_value();
    };
    // The link token is checked before the peers, and the first bad entry stops the build with its
    // message.
    if (!address(8, &s.linkToken)) return std::nullopt;
    for (int i = 0; i < 8; ++i)
        if (!address(i, &s.peers[i])) return std::nullopt;
    s.peerMask = 0;
    // PM[i] sets bit i, so checking 0 and 3 gives a mask of 9.
    for (int i = 0; i < 8; ++i)
        if (PM[i]->isChecked()) s.peerMask |= quint8(1u << i);
    // Radio positions are stored as they are, so list order is the value.
    s.channel = CNGroup->itemIndex();
    s.power = CPGroup->itemIndex();
    s.txFailure = TFNGroup->itemIndex();
    s.showAddress = SAGroup->itemIndex();
    s.speed = BRGroup->itemIndex();
    s.frame.parity = PBGroup->itemIndex();
    // The data bits list is 8-Bit then 7-Bit, so position 1 means 7 bits; for the stop bits,
    // position 1 means 2.
    s.frame.dataBits7 = DBGroup->itemIndex() == 1;
    s.frame.stopBits2 = SBGroup->itemIndex() == 1;
    s.flowControl = FCGroup->itemIndex();
    return s;
}

// Only the writable controls are set. The version, join token, peer index and status texts keep
// what the last READ showed.
void TMain::showSettings(const AdapterSettings &s)
{
    IDEdit->setText(s.id);
    IP[8]->setAddress(s.linkToken);
    for (int i = 0; i < 8; ++i)
        IP[i]->setAddress(s.peers[i]);
    for (int i = 0; i < 8; ++i)
        PM[i]->setChecked(s.peerMask & (1u << i));
    CNGroup->setItemIndex(s.channel);
    CPGroup->setItemIndex(s.power);
    TFNGroup->setItemIndex(s.txFailure);
    SAGroup->setItemIndex(s.showAddress);
    BRGroup->setItemIndex(s.speed);
    PBGroup->setItemIndex(s.frame.parity);
    DBGroup->setItemIndex(s.frame.dataBits7 ? 1 : 0);
    SBGroup->setItemIndex(s.frame.stopBits2 ? 1 : 0);
    FCGroup->setItemIndex(s.flowControl);
}

void TMain::showReading(const AdapterReading &r)
{
    // Rows in the order of the answer; those before the first that failed.
    const auto has = [&](int row) { return r.decoded > row; };
    const AdapterSettings &s = r.settings;
    if (has(0)) VerText->setText(r.version);
    if (has(1)) IDEdit->setText(s.id);
    if (has(2)) JTText->setText(r.joinToken);
    if (has(3)) IP[8]->setAddress(s.linkToken);
    if (has(4)) PTText->setText(r.peerIndex);
    // Rows 5 to 12 are the eight peer addresses.
    for (int i = 0; i < 8; ++i)
        if (has(5 + i)) IP[i]->setAddress(s.peers[i]);
    if (has(13)) CNGroup->setItemIndex(s.channel);
    if (has(14)) CPGroup->setItemIndex(s.power);
    if (has(15)) RPText->setText(r.reportPeriod);
    if (has(16)) BRPText->setText(r.batteryReportPeriod);
    if (has(17)) BRGroup->setItemIndex(s.speed);
    // Row 18 carries parity, data bits and stop bits together.
    if (has(18)) {
        PBGroup->setItemIndex(s.frame.parity);
        DBGroup->setItemIndex(s.frame.dataBits7 ? 1 : 0);
        SBGroup->setItemIndex(s.frame.stopBits2 ? 1 : 0);
    }
    if (has(19)) ACText->setText(r.adcControl);
    if (has(20)) ATText->setText(r.adcThreshold);
    if (has(21)) DIOText->setText(r.digitalIo);
    if (has(22))
        for (int i = 0; i < 8; ++i)
            PM[i]->setChecked(s.peerMask & (1u << i));
    if (has(23)) SAGroup->setItemIndex(s.showAddress);
    if (has(24)) FCGroup->setItemIndex(s.flowControl);
    if (has(25)) TFNGroup->setItemIndex(s.txFailure);
}

void TMain::setPortOpen(bool open)
{
    // The caption is the open state that OPENButtonClick reads back.
    OPENButton->setText(open ? QStringLiteral("CLOSE") : QStringLiteral("OPEN"));
    READButton->setEnabled(open);
    WRITEButton->setEnabled(open);
}

void TMain::OPENButtonClick()
{
    // Any caption but OPEN closes, including CLOSE while an open is still pending.
    if (OPENButton->text() != QLatin1String("OPEN")) {
        Session.close();
        setPortOpen(false);
        return;
    }
    QString error;
    // The port texts are checked before any open. On failure the caption stays OPEN.
    const auto params = QuenbyPortParameters(port(), &error);
    if (!params) {
        showMessage(AdapterMessage::OpenPortError, error);
        return;
    }
    // The port opens without holding the window; portOpened() tells. CLOSE
    // meanwhile gives the open up; READ and WRITE wait for the port.
    Session.openAsync(*params);
    // The caption turns to CLOSE at once, while READ and WRITE stay disabled until portOpened.
    OPENButton->setText(QStringLiteral("CLOSE"));
}

void TMain::portOpened(bool ok, const QString &error)
{
    // A failed open also returns the caption to OPEN.
    setPortOpen(ok);
    if (!ok) showMessage(AdapterMessage::OpenPortError, error);
}

void TMain::READButtonClick()
{
    if (!Session.isOpen()) return;
    Session.read();
    // The modal progress form is shown only after the job has been started.
    P->show();
}

void TMain::WRITEButtonClick()
{
    if (!Session.isOpen()) return;
    QString error;
    const auto settings = settingsFromControls(&error);
    // A bad form value and a refused write both report through the same error text. The progress
    // form opens only when the write has started.
    if (!settings || !Session.write(*settings, &error)) {
        showMessage(error);
        return;
    }
    P->show();
}

void TMain::endProgress()
{
    P->hide();
}

void TMain::showMessage(const QString &text, const QString &detail)
{
    // The box is application-modal but shown without exec, and it deletes itself on closing, so
    // signal handlers return at once.
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("message"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("message"));
    box->setInformativeText(detail);
    // Room is given before showing, so the first layout already holds the spacer.
    giveRoom(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

QFileDialog *TMain::fileDialog(bool save)
{
    // This is a reference to the member pointer: each kind of dialog is made once and kept.
    QFileDialog *&dialog = save ? SaveDialog1 : OpenDialog1;
    if (!dialog) {
        dialog = new QFileDialog(this);
        dialog->setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral(".ini (*.ini)"));
        dialog->setDefaultSuffix(QStringLiteral("ini"));
        Platform::makeFileDialogReadable(dialog);
    }
    // Every use starts in the program's folder with no file preselected.
    dialog->setDirectory(Platform::exeFolder());
    dialog->selectFile(QString());
    return dialog;
}

void TMain::SaveSettingsClick()
{
    QFileDialog *dialog = fileDialog(true);
    // A cancelled dialog or one with no file does nothing.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    QString error;
    // The form is read after the file is chosen, so a bad address is reported only then and
    // nothing is written.
    const auto settings = settingsFromControls(&error);
    if (!settings || !SaveAdapterSettingsFile(dialog->selectedFiles().first(), *settings, &error))
        showMessage(error);
}

void TMain::LoadSettingsClick()
{
    QFileDialog *dialog = fileDialog(false);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    QString error;
    // A file that fails to load leaves the form untouched.
    if (const auto settings = LoadAdapterSettingsFile(dialog->selectedFiles().first(), &error))
        showSettings(*settings);
    else
        showMessage(error);
}

void TMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The window is centred after the base handling, in the primary screen's free area.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

void TMain::closeEvent(QCloseEvent *event)
{
    // The port is closed first and the tool bar's texts then go to Setup.ini. A failed write is
    // shown with exec, which waits, and the window closes anyway.
    Session.close();
    setPortOpen(false);
    QString error;
    if (!WriteSetupIni(setupIniPath(), port(), &error)) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("message"), error, QMessageBox::Ok, this);
        giveRoom(&box);
        box.exec();
    }
    event->accept();
}
