/*
 * Draws a fixed 16-pixel round lamp. paintEvent picks its colour from three states: lit or dark,
 * greyed while the widget is disabled, and amber whenever Warning is set, which overrides both.
 * The setters repaint only on a real change.
 */
#include "ComLed.h"

#include <QPainter>

ComLed::ComLed(QWidget *parent) : QWidget(parent)
{
    setFixedSize(16, 16);
}

void ComLed::setLit(bool lit)
{
    if (Lit == lit) return;
    Lit = lit;
    update();
}

void ComLed::setWarning(bool warning)
{
    if (Warning == warning) return;
    Warning = warning;
    update();
}

void ComLed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = Lit ? QColor(0, 220, 0) : QColor(0, 70, 0);
    if (!isEnabled()) colour = Lit ? QColor(150, 170, 150) : QColor(110, 110, 110);
    if (Warning) colour = QColor(255, 170, 0);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour);
    p.drawEllipse(rect().adjusted(2, 2, -2, -2));
}
