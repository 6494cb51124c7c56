#pragma once

#include <QPoint>
#include <QSize>

// The image viewer's size rules, without a window. Every computed side is
// rounded to the nearest integer, halves to even.
namespace ViewerGeometry {

// Rounds to the nearest integer, halves to even.
int roundEven(double value);

// Fit mode: a picture larger than the area shrinks to fit it, keeping its
// proportions; a smaller one keeps its own size.
QSize fitted(QSize area, QSize picture);

// The largest size of the picture's proportions that fits `box` (larger or smaller).
QSize scaledInto(QSize box, QSize picture);

// The control's size when it leaves fit mode for zooming: `area` is its size
// in fit mode (the scroll area's client), `picture` the picture's own size.
QSize leavingFit(QSize area, QSize picture);

// One zoom step in (x 1.1) or out (/ 1.1), each side rounded.
QSize zoomedIn(QSize size);
QSize zoomedOut(QSize size);

// A drag from `start` to `release` moves the scroll position by this much,
// so that the picture follows the mouse.
QPoint dragScroll(QPoint start, QPoint release);

// The control's position in the scroll area on one axis: centred when it is
// smaller than the client, else at the scrolled origin.
int centredOffset(int client, int control, int scrollPosition);

} // namespace ViewerGeometry
