// The colours of the design kept only where they read: a theme may make the
// design's text colour as light as its fixed background.
#pragma once

#include <QColor>
#include <QPalette>

// The contrast ratio of two colours as WCAG defines it: 1 (none) to 21.
double contrastRatio(const QColor &a, const QColor &b);

// The system list's colours in theme: the design's BackColor (white) and
// ForeColor (the theme's button text) where they contrast, else the theme's
// own base and text. The disabled text, which greys faulty rows, stays the
// theme's.
QPalette systemListPalette(const QPalette &theme);
