// The design's frame: an etched line in the theme's colours, broken by the
// caption, which stands on it.
#include "designframe.h"

#include "twips.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace {
// Replaces the group box's own painting: the line goes down first, then a filled patch breaks it
// and the caption is written on that patch, both placed from the same font metrics.
constexpr int kCaptionLeft = twips(120);
constexpr int kCaptionPad = 2;
}  // namespace

DesignFrame::DesignFrame(const QString &caption, QWidget *parent) : QGroupBox(caption, parent) {}

int DesignFrame::lineY() const
{
    // Integer division: a font 15 pixels high puts the line at 7.
    return fontMetrics().height() / 2;
}

void DesignFrame::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, lineY(), 0, 0);
    qDrawShadeRect(&painter, frame, palette(), true, 1, 0);

    const QString text = title();
    if (text.isEmpty())
        return;
    const QRect caption(kCaptionLeft, 0, fontMetrics().horizontalAdvance(text) + 2 * kCaptionPad,
                        fontMetrics().height());
    // Must follow the line, which it erases behind the caption; a 60 pixel text clears 64.
    painter.fillRect(caption, palette().brush(backgroundRole()));
    style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                          text, QPalette::WindowText);
}
