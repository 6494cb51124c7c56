/*
 * Edits the colours of the 26 address letters as swatches, one per letter, laid out in three
 * columns. An editor loads a colour list with setColor, shows the dialog through execFor, and
 * reads the swatches back with getColor. ColorList holds the last accepted list, which Cancel uses
 * to restore the swatches. Colours are stored as 0x00BBGGRR values and converted to QColor only
 * for painting and for the picker.
 */
#include "UnitColorDialogs.h"

#include "LanguageText.h"
#include "PlatformGui.h"
#include "UnitOption.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QColor ColourFromValue(EditorRules::ColourValue value)
{
    // The low byte is red. For example, 0x563412 gives red 0x12, green 0x34 and blue 0x56.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

EditorRules::ColourValue ValueFromColour(const QColor &colour)
{
    // The inverse of ColourFromValue: QColor(0x12, 0x34, 0x56) gives 0x563412. Any alpha is
    // dropped.
    return EditorRules::ColourValue(colour.red()) | EditorRules::ColourValue(colour.green()) << 8 |
           EditorRules::ColourValue(colour.blue()) << 16;
}

ColourSwatch::ColourSwatch(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setMinimumSize(64, 20);
    setCursor(Qt::PointingHandCursor);
}

void ColourSwatch::setValue(EditorRules::ColourValue value)
{
    Value = value;
    update();
}

void ColourSwatch::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The fill covers only the contents rect, and the frame is drawn afterwards, so the sunken
    // border stays visible over the colour.
    painter.fillRect(contentsRect(), ColourFromValue(Value));
    painter.end();
    QFrame::paintEvent(event);
}

void ColourSwatch::mouseReleaseEvent(QMouseEvent *event)
{
    // Fires only when the left button is released inside the swatch, so a press dragged off it and
    // released elsewhere does not open the picker.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TColorDialogs::TColorDialogs(TOption *option, QWidget *parent) : QDialog(parent), Option(option)
{
    setObjectName(QStringLiteral("ColorDialogs"));
    // The fixed-size hint and the SetFixedSize constraint below keep the grid from being resized.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("顏色設定"));

    GroupBox1 = new QGroupBox(QStringLiteral("顏色設定"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *grid = new QGridLayout(GroupBox1);
    grid->setHorizontalSpacing(8);
    // The loop count matches the arrays' size of 26, one entry per letter A to Z.
    for (int i = 0; i < 26; ++i) {
        const QChar letter(u'A' + i);
        Label[i] = new QLabel(QString(letter) + QLatin1Char(':'), GroupBox1);
        Label[i]->setObjectName(QStringLiteral("Label_") + letter);
        Label[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        StaticText[i] = new ColourSwatch(GroupBox1);
        StaticText[i]->setObjectName(QStringLiteral("StaticText_") + letter);
        // Each swatch's index is captured by value, so each click knows which letter it edits.
        connect(StaticText[i], &ColourSwatch::clicked, this, [this, i] { StaticTextClick(i); });
        // Nine rows per column: 'J' (i = 9) goes to column 1, row 0, which is grid columns 2 and
        // 3. The third column holds only 8 letters, S to Z.
        const int column = i / 9, row = i % 9; // A..I, J..R, S..Z
        grid->addWidget(Label[i], row, column * 2);
        grid->addWidget(StaticText[i], row, column * 2 + 1);
    }

    OKButton = new QPushButton(QStringLiteral("確定"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    defButton = new QPushButton(QStringLiteral("預設值"), this);
    defButton->setObjectName(QStringLiteral("defButton"));
    CancelButton = new QPushButton(QStringLiteral("離開"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(OKButton, &QPushButton::clicked, this, &TColorDialogs::OKButtonClick);
    connect(defButton, &QPushButton::clicked, this, &TColorDialogs::defButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TColorDialogs::CancelButtonClick);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(OKButton);
    row->addSpacing(8);
    row->addWidget(defButton);
    row->addSpacing(8);
    row->addWidget(CancelButton);
    row->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    // The Qt picker is used rather than the platform's, so that setCurrentColor and selectedColor
    // behave the same on every platform.
    ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);

    setColor(EditorRules::defaultColourList());
    // ColorList starts as the defaults after a round trip through the swatches, so it is in the
    // same text form that getColor returns.
    ColorList = getColor();
}

void TColorDialogs::setColor(const QStringList &colours)
{
    const QList<EditorRules::ColourValue> values = EditorRules::coloursFromList(colours);
    // Reads indices 0 to 25, so it relies on coloursFromList returning at least 26 values.
    for (int i = 0; i < 26; ++i)
        StaticText[i]->setValue(values.at(i));
}

QStringList TColorDialogs::getColor() const
{
    QStringList texts;
    for (const ColourSwatch *swatch : StaticText)
        texts << EditorRules::colourToText(swatch->value());
    return texts;
}

QStringList TColorDialogs::defColor()
{
    setColor(EditorRules::defaultColourList());
    return getColor();
}

void TColorDialogs::setLanguage(const QStringList &lines)
{
    language = lines;
    setWindowTitle(LanguageText(language, 7, QStringLiteral("顏色設定")));
    GroupBox1->setTitle(LanguageText(language, 10, QStringLiteral("顏色設定")));
    OKButton->setText(LanguageText(language, 11, QStringLiteral("確定")));
    defButton->setText(LanguageText(language, 12, QStringLiteral("預設值")));
    CancelButton->setText(LanguageText(language, 13, QStringLiteral("離開")));
}

int TColorDialogs::execFor(QWidget *owner)
{
    // Shown as the main window's child, the desktop put the dialog over the
    // main window and, when it closed, activated the main window above the
    // editor. The owner is its parent for this showing.
    const QPointer<QWidget> home = parentWidget();
    const QPointer<QWidget> front = owner ? owner->window() : nullptr;
    const QPointer<TColorDialogs> self(this);
    const Qt::WindowFlags flags = windowFlags();
    // The current flags are passed back with the new parent. QWidget::setParent without flags
    // resets them, which would turn the dialog into a child widget.
    if (front) setParent(front, flags);
    const int result = exec();
    // The QPointer becomes null if the dialog was deleted during exec(), for example along with
    // its temporary parent. Nothing after that may touch members.
    if (!self) return QDialog::Rejected; // went with its owner (the program is ending)
    // Goes back to the parent it had before this showing, with the same flags.
    setParent(home, flags);
    if (front) {
        front->raise();
        front->activateWindow();
    }
    return result;
}

void TColorDialogs::StaticTextClick(int letter)
{
    ColorDialog1->setCurrentColor(ColourFromValue(StaticText[letter]->value()));
    // A cancelled picker leaves the swatch unchanged.
    if (ColorDialog1->exec() == QDialog::Accepted)
        StaticText[letter]->setValue(ValueFromColour(ColorDialog1->selectedColor()));
}

void TColorDialogs::OKButtonClick()
{
    ColorList = getColor();
    accept();
}

void TColorDialogs::defButtonClick()
{
    // Applies and accepts the defaults in one step. The caller reads them back like an OK.
    ColorList = defColor();
    accept();
}

void TColorDialogs::CancelButtonClick()
{
    // Puts back the last accepted colours, so swatch edits made before Cancel do not show in
    // getColor.
    setColor(ColorList);
    reject();
}

void TColorDialogs::showEvent(QShowEvent *event)
{
    // The language is read again on every showing, so a language changed in the options takes
    // effect the next time the dialog opens.
    if (Option) setLanguage(Option->getLanguageList(TOption::LangEditor));
    QDialog::showEvent(event);
    Platform::centreOnWorkArea(this);
}
