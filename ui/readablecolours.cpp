// Contrast of colours and the system list's palette.
#include "readablecolours.h"

#include <algorithm>
#include <cmath>

namespace {

// WCAG's least contrast for body text.
constexpr double kReadable = 4.5;

// Turns one sRGB component from 0 to 1 into linear light. Near black the curve is a straight line:
// 0.5 takes the power branch and gives about 0.21.
double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
           + 0.0722 * channel(colour.blueF());
}

}  // namespace

// The lighter colour goes on top, so the argument order does not matter. The 0.05 keeps the
// divisor above zero: white against black is 1.05 / 0.05 = 21.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette systemListPalette(const QPalette &theme)
{
    QPalette colours = theme;
    const QColor back = Qt::white;
    const QColor fore = theme.color(QPalette::Active, QPalette::ButtonText);
    // White button text gives 1.05 / 1.05 = 1, and the theme's palette goes back untouched.
    if (contrastRatio(fore, back) < kReadable)
        return colours;
    colours.setColor(QPalette::Base, back);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::Text, theme.color(group, QPalette::ButtonText));
    return colours;
}
