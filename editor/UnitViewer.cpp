/*
 * Implements the picture viewer dialog and the control that draws its picture. PictureControl only
 * paints the image into a rectangle chosen by its mode and reports mouse presses and releases.
 * TViewer owns the scroll area that holds the control, sizes the control for fit, actual size and
 * zoom steps through ViewerGeometry, and pans the scroll bars by the drag distance. In fit mode
 * the scroll area resizes the control; the other modes turn that off, set the control's size
 * themselves and recentre it. A half-second timer and every resize recentre the control, and
 * closing the dialog returns it to fit mode.
 */
#include "UnitViewer.h"

#include "LanguageText.h"
#include "PlatformGui.h"
#include "UnitOption.h"
#include "ViewerGeometry.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The buttons' pictures: a frame for fit, "1:1" for actual size, a magnifier with + or -.
QIcon buttonIcon(int tag)
{
    // The 32-pixel canvas matches the icon size TViewer gives the buttons: tag 0 draws a frame
    // with a cross, tag 1 a boxed "1:1", and any other tag a magnifier.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 70, 120), 2.5));
    switch (tag) {
    case 0:
        p.drawRect(QRectF(5, 7, 22, 18));
        p.drawLine(QPointF(9, 16), QPointF(23, 16));
        p.drawLine(QPointF(16, 11), QPointF(16, 21));
        break;
    case 1: {
        QFont f = p.font();
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.drawRect(QRectF(3, 6, 26, 20));
        p.drawText(QRectF(3, 6, 26, 20), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    default:
        p.drawEllipse(QRectF(4, 4, 18, 18));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
        // Only tag 2 gets the vertical stroke that turns the minus into a plus; tag 3 keeps the
        // minus.
        if (tag == 2) p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
        break;
    }
    return QIcon(pixmap);
}

} // namespace

PictureControl::PictureControl(QWidget *parent) : QWidget(parent)
{
    // The open hand shows that dragging pans the picture.
    setCursor(Qt::OpenHandCursor);
}

void PictureControl::setPicture(const QImage &picture)
{
    // The mode is kept, so a new picture is drawn in the current mode until a caller changes it.
    Picture = picture;
    update();
}

QRect PictureControl::pictureRect() const
{
    // Fit shrinks a larger picture to the control and keeps a smaller one, Actual uses the
    // picture's own size, and Explicit fills the control keeping proportions. Example in Explicit:
    // control 400x300, picture 800x400 gives 400x200, drawn at (0, 50).
    QSize shown;
    switch (CurrentMode) {
    case Mode::Fit:
        shown = ViewerGeometry::fitted(size(), Picture.size());
        break;
    case Mode::Actual:
        shown = Picture.size();
        break;
    case Mode::Explicit:
        shown = ViewerGeometry::scaledInto(size(), Picture.size());
        break;
    }
    // When the shown size is larger than the control, the offsets turn negative and the picture is
    // cut off evenly on both sides.
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void PictureControl::paintEvent(QPaintEvent *)
{
    // Without a loaded picture nothing is painted.
    if (Picture.isNull()) return;
    QPainter painter(this);
    // Smooth scaling matters because drawImage stretches the picture into a rectangle of a
    // different size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), Picture);
}

void PictureControl::mousePressEvent(QMouseEvent *event)
{
    // TViewer uses only the difference between the press and release points, so which origin they
    // share does not matter.
    emit pressed(event->position().toPoint());
}

void PictureControl::mouseReleaseEvent(QMouseEvent *event)
{
    emit released(event->position().toPoint());
}

TViewer::TViewer(TOption *option, QWidget *parent) : QDialog(parent), Option(option)
{
    setObjectName(QStringLiteral("Viewer"));
    setWindowTitle(QStringLiteral("圖片檢視"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    TitleStr = QStringLiteral("圖片檢視");

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignCenter);
    // A resizable widget is fit mode: the scroll area sizes the control to its viewport, and
    // ImageCenter reads this flag to recognise fit mode.
    ScrollBox1->setWidgetResizable(true);
    ImageVewer = new PictureControl;
    ImageVewer->setObjectName(QStringLiteral("ImageVewer"));
    ScrollBox1->setWidget(ImageVewer);
    // The filter takes wheel events on the viewport before the scroll area can scroll with them
    // and turns them into zoom steps.
    ScrollBox1->viewport()->installEventFilter(this);
    // Panning happens once, at release: the scroll bars move by start minus end, so the picture
    // follows the mouse. Example: a press at (100,100) and a release at (60,80) move the bars by
    // +40 and +20.
    connect(ImageVewer, &PictureControl::pressed, this, [this](QPoint at) { DragStart = at; });
    connect(ImageVewer, &PictureControl::released, this, [this](QPoint at) {
        const QPoint by = ViewerGeometry::dragScroll(DragStart, at);
        ScrollBox1->horizontalScrollBar()->setValue(ScrollBox1->horizontalScrollBar()->value() + by.x());
        ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->value() + by.y());
    });

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // Each button's click goes to ButtonClick with its tag, the same path the wheel and
    // setImageFile take.
    const auto button = [this, row](const char *name, const QString &caption, int tag) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(buttonIcon(tag));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setMinimumWidth(80);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, tag] { ButtonClick(tag); });
        row->addWidget(b);
        return b;
    };
    FitButton = button("FitButton", QStringLiteral("適中大小"), 0);
    ActualButton = button("ActualButton", QStringLiteral("原始大小"), 1);
    ZoomInButton = button("ZoomInButton", QStringLiteral("圖片放大"), 2);
    ZoomOutButton = button("ZoomOutButton", QStringLiteral("圖片縮小"), 3);
    row->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(ScrollBox1, 1);
    layout->addLayout(row);

    // The timer recentres the control every 500 ms while the dialog is shown; showEvent starts it
    // and leave stops it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TViewer::ImageCenter);

    const QRect area = Platform::workArea();
    // The first size is three fifths of the work area's width and three quarters of its height;
    // showEvent centres the dialog later.
    resize(area.width() * 3 / 5, area.height() * 3 / 4);
}

void TViewer::setLanguage(const QStringList &lines)
{
    language = lines;
    TitleStr = LanguageText(language, 0, QStringLiteral("圖片檢視"));
    FitButton->setText(LanguageText(language, 1, QStringLiteral("適中大小")));
    ActualButton->setText(LanguageText(language, 2, QStringLiteral("原始大小")));
    ZoomInButton->setText(LanguageText(language, 3, QStringLiteral("圖片放大")));
    ZoomOutButton->setText(LanguageText(language, 4, QStringLiteral("圖片縮小")));
    // The title is rebuilt only once a picture has been loaded, because it starts with the
    // picture's path.
    if (!Path.isEmpty()) setWindowTitle(QDir::toNativeSeparators(Path) + QLatin1Char('-') + TitleStr);
}

bool TViewer::setImageFile(const QString &path, QString *error)
{
    QImageReader reader(path);
    // Auto-transform applies the orientation stored in the image, so photos taken sideways show
    // upright.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    // A failed read leaves the previous picture, path and title as they were.
    if (picture.isNull()) {
        if (error) *error = reader.errorString();
        return false;
    }
    Path = path;
    setWindowTitle(QDir::toNativeSeparators(path) + QLatin1Char('-') + TitleStr);
    ImageVewer->setPicture(picture);
    // Every newly loaded picture starts fitted.
    ButtonClick(0);
    return true;
}

void TViewer::setControlSize(QSize size)
{
    // With resizing off, the control keeps the size set here, which may exceed the viewport and
    // bring up scroll bars; ImageCenter then places it.
    ScrollBox1->setWidgetResizable(false);
    ImageVewer->resize(size);
    ImageCenter();
}

void TViewer::ImageSetSize()
{
    const QSize area = ScrollBox1->viewport()->size();
    ImageVewer->setMode(PictureControl::Mode::Explicit);
    setControlSize(ViewerGeometry::leavingFit(area, ImageVewer->picture().size()));
}

void TViewer::prepareZoom()
{
    // In fit mode the control's size is the whole viewport, not the drawn picture, so it is first
    // set to the drawn size through leavingFit and the zoom then scales that. Example: viewport
    // 800x600, picture 400x300 gives 400x300, and one zoom in gives 440x330.
    if (ImageVewer->mode() == PictureControl::Mode::Fit) ImageSetSize();
    ImageVewer->setMode(PictureControl::Mode::Explicit);
}

void TViewer::ButtonClick(int tag)
{
    switch (tag) {
    case 0:
        ImageVewer->setMode(PictureControl::Mode::Fit);
        ScrollBox1->setWidgetResizable(true);
        break;
    case 1:
        ImageVewer->setMode(PictureControl::Mode::Actual);
        // In actual size the control is exactly the picture's size, so pictureRect fills it with
        // no offset.
        setControlSize(ImageVewer->picture().size());
        break;
    case 2:
        prepareZoom();
        // Each step multiplies the control's sides by 1.1 and rounds them; zooming out divides.
        // Example: 400x200 becomes 440x220, and zooming out returns it to 400x200.
        setControlSize(ViewerGeometry::zoomedIn(ImageVewer->size()));
        break;
    case 3:
        prepareZoom();
        setControlSize(ViewerGeometry::zoomedOut(ImageVewer->size()));
        break;
    default:
        break;
    }
}

void TViewer::ImageCenter()
{
    // In fit mode the scroll area positions the control itself, so it is not moved here.
    if (ScrollBox1->widgetResizable()) return; // fit: the control fills the area
    const QSize client = ScrollBox1->viewport()->size();
    // Example: viewport width 800 and control width 440 give a gap of 360, so x is 180; a control
    // 1000 wide with the bar at 150 goes to x = -150, its scrolled position.
    ImageVewer->move(ViewerGeometry::centredOffset(client.width(), ImageVewer->width(),
                                                   ScrollBox1->horizontalScrollBar()->value()),
                     ViewerGeometry::centredOffset(client.height(), ImageVewer->height(),
                                                   ScrollBox1->verticalScrollBar()->value()));
}

bool TViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel event is handled as a zoom and consumed, so the scroll area never scrolls with the
    // wheel.
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TViewer::wheelEvent(QWheelEvent *event)
{
    // Only the vertical delta counts, and one event is one zoom step whatever its size; a zero
    // delta, as from a horizontal wheel, zooms nothing but is still accepted.
    const int delta = event->angleDelta().y();
    if (delta > 0)
        ButtonClick(2);
    else if (delta < 0)
        ButtonClick(3);
    event->accept();
}

void TViewer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A resize changes the viewport, so the control is centred again.
    ImageCenter();
}

void TViewer::showEvent(QShowEvent *event)
{
    // The language lines are read again at each showing, so a changed language applies the next
    // time the dialog opens.
    if (Option) setLanguage(Option->getLanguageList(TOption::LangViewer));
    QDialog::showEvent(event);
    // Centring runs after the base showEvent.
    Platform::centreOnWorkArea(this);
    Timer1->start();
}

void TViewer::leave()
{
    Timer1->stop();
    // Returning to fit mode on closing keeps the class's rule that every showing starts fitted.
    ButtonClick(0);
}

void TViewer::done(int result)
{
    // accept, reject and closing the window all end in done, so each of them stops the timer and
    // resets the zoom.
    leave();
    QDialog::done(result);
}
