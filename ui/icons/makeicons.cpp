// Draws the program's icon, a host drum and a PC with arrows between them, as
// 16-colour PNGs tarnwell-32.png and tarnwell-16.png into the folder given.
// tarnwell.svg is the 32 one on the same grid, by hand: a change goes to both.
// Build and run once when the picture changes:
//   g++ -std=c++20 -fPIC makeicons.cpp $(pkg-config --cflags --libs Qt6Gui) -o makeicons
//   ./makeicons .
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <cstdio>

namespace {

// The sixteen standard colours of a 16-colour display.
const QList<QRgb> kPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

const QColor black(0, 0, 0), navy(0, 0, 128), teal(0, 128, 128), cyan(0, 255, 255);
const QColor grey(192, 192, 192), darkGrey(128, 128, 128), white(255, 255, 255), yellow(255, 255, 0);

void draw32(QPainter &p)
{
    // Host: a drum of stored rows, top left.
    p.setPen(black);
    p.setBrush(teal);
    p.drawRect(1, 4, 14, 13);
    p.setBrush(cyan);
    p.drawEllipse(1, 1, 14, 6);
    p.setPen(navy);
    p.drawLine(3, 10, 13, 10);
    p.drawLine(3, 13, 13, 13);

    // PC: a monitor on a stand, bottom right.
    p.setPen(black);
    p.setBrush(grey);
    p.drawRect(16, 15, 15, 12);
    p.setBrush(navy);
    p.drawRect(18, 17, 11, 8);
    p.setPen(white);
    p.drawLine(20, 19, 26, 19);
    p.drawLine(20, 22, 24, 22);
    p.setPen(black);
    p.setBrush(darkGrey);
    p.drawRect(19, 28, 9, 3);

    // The two ways rows travel.
    p.setPen(black);
    p.setBrush(yellow);
    p.drawPolygon(QPolygon({{17, 4}, {25, 4}, {25, 1}, {30, 7}, {25, 13}, {25, 10}, {17, 10}}));
    p.drawPolygon(QPolygon({{14, 22}, {6, 22}, {6, 19}, {1, 25}, {6, 31}, {6, 28}, {14, 28}}));
}

// The same picture pixel by pixel: scaled down, the 32 one turns to mud.
void draw16(QPainter &p)
{
    p.setPen(black);
    p.setBrush(teal);
    p.drawRect(0, 2, 7, 6);
    p.setBrush(cyan);
    p.drawRect(0, 0, 7, 2);
    p.setPen(navy);
    p.drawLine(2, 5, 5, 5);

    p.setPen(black);
    p.setBrush(grey);
    p.drawRect(8, 8, 7, 5);
    p.setPen(navy);
    p.setBrush(navy);
    p.drawRect(10, 10, 3, 1);
    p.setPen(black);
    p.drawLine(10, 14, 13, 14);
    p.drawLine(9, 15, 14, 15);

    p.setPen(yellow);
    p.drawLine(9, 3, 13, 3);
    p.drawLine(12, 1, 14, 3);
    p.drawLine(12, 5, 14, 3);
    p.drawLine(2, 12, 6, 12);
    p.drawLine(3, 10, 1, 12);
    p.drawLine(3, 14, 1, 12);
}

bool write(int size, void (*draw)(QPainter &), const QString &path)
{
    QImage canvas(size, size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        draw(p);
    }
    // Transparent pixels keep index 0 with alpha 0 through a mask.
    QImage icon = canvas.convertToFormat(QImage::Format_Indexed8, kPalette, Qt::ThresholdDither);
    QList<QRgb> colours = kPalette;
    colours.append(qRgba(0, 0, 0, 0));
    icon.setColorTable(colours);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (qAlpha(canvas.pixel(x, y)) < 128)
                icon.setPixel(x, y, colours.size() - 1);
    return icon.save(path, "PNG");
}

}  // namespace

int main(int argc, char **argv)
{
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const struct {
        int size;
        void (*draw)(QPainter &);
    } icons[] = {{32, draw32}, {16, draw16}};
    for (const auto &icon : icons) {
        const QString path = folder.filePath(QStringLiteral("tarnwell-%1.png").arg(icon.size));
        if (!write(icon.size, icon.draw, path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
