/*
 * Computes the viewer's sizes and offsets without any widget: fitting, scaling with kept
 * proportions, the size when leaving fit mode, zoom steps, the drag distance and centring. Every
 * fractional side passes through roundEven.
 */
#include "ViewerGeometry.h"

#include <cfenv>
#include <cmath>

namespace ViewerGeometry {

int roundEven(double value)
{
    // The caller's rounding mode is saved and restored; under FE_TONEAREST nearbyint rounds 2.5 to
    // 2 and 3.5 to 4.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(mode);
    return static_cast<int>(r);
}

QSize fitted(QSize area, QSize picture)
{
    if (picture.width() <= area.width() && picture.height() <= area.height()) return picture;
    return scaledInto(area, picture);
}

QSize scaledInto(QSize box, QSize picture)
{
    // A picture with a zero or negative side gives 0x0, so there is no division by zero.
    if (picture.isEmpty()) return QSize(0, 0);
    const double sx = double(box.width()) / picture.width();
    const double sy = double(box.height()) / picture.height();
    // The smaller ratio decides which side touches the box. Example: box 400x300, picture
    // 1000x500: 0.4 against 0.6 gives 400x200.
    if (sx <= sy) return QSize(box.width(), roundEven(picture.height() * sx));
    return QSize(roundEven(picture.width() * sy), box.height());
}

QSize leavingFit(QSize area, QSize picture)
{
    const int W = area.width(), H = area.height(), PW = picture.width(), PH = picture.height();
    if (PW <= 0 || PH <= 0) return area;
    if (W > PW && H > PH) return picture;
    // Example: area 800x600, picture 1600x1000: 0.5 is less than 0.6, so the result is 800x500,
    // the fitted size.
    if (W < PW && H < PH) {
        if (double(W) / PW >= double(H) / PH) return QSize(roundEven(double(PW) * H / PH), H);
        return QSize(W, roundEven(double(PH) * W / PW));
    }
    // Only one side is too large, so that side's ratio scales both. Example: area 800x600, picture
    // 1000x400 gives 800x320.
    if (W < PW && H > PH) return QSize(W, roundEven(double(PH) * W / PW));
    if (W > PW && H < PH) return QSize(roundEven(double(PW) * H / PH), H);
    // When a side equals the area's side, the area itself is returned.
    return area;
}

QSize zoomedIn(QSize size)
{
    return QSize(roundEven(size.width() * 1.1), roundEven(size.height() * 1.1));
}

QSize zoomedOut(QSize size)
{
    return QSize(roundEven(size.width() / 1.1), roundEven(size.height() / 1.1));
}

QPoint dragScroll(QPoint start, QPoint release)
{
    return start - release;
}

int centredOffset(int client, int control, int scrollPosition)
{
    const int gap = client - control;
    // The halving truncates: a client of 801 and a control of 400 give 200.
    return gap > 0 ? gap / 2 : -scrollPosition;
}

} // namespace ViewerGeometry
