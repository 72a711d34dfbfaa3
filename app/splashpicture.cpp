/*
 * Draws the splash picture with QPainter, from back to front: an opaque gradient, a glow, a grid,
 * then the module, trace and thermometer, and the text last. The helpers share one painter and
 * leave their pen, brush and font behind, so each sets what it needs before drawing. Positions are
 * fixed pixel values chosen for the 800 x 641 image, and only the background and grid follow its
 * size.
 */
#include "splashpicture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace {
constexpr int kWidth = kSplashPictureSize.width();
constexpr int kHeight = kSplashPictureSize.height();

QFont face(const char *family, qreal px, int weight = QFont::Normal)
{
    QFont f(QString::fromUtf8(family));
    f.setPixelSize(int(px));
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// A line of text in `box`, its font made smaller until the line fits the box's width.
void drawFitted(QPainter &p, const QRectF &box, QFont font, const QString &text)
{
    // Translated words differ in length, so the size drops one pixel at a time until they fit. The
    // limit of 1 ends the loop even for text that never fits.
    while (font.pixelSize() > 1 && QFontMetricsF(font).horizontalAdvance(text) > box.width())
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void drawGrid(QPainter &p)
{
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int x = 0; x <= kWidth; x += 20)
        p.drawLine(x, 0, x, kHeight);
    for (int y = 0; y <= kHeight; y += 20)
        p.drawLine(0, y, kWidth, y);
    // The brighter lines fall on every fifth faint one, so those positions are painted twice and
    // stand out more.
    p.setPen(QPen(QColor(255, 255, 255, 34), 1));
    for (int x = 0; x <= kWidth; x += 100)
        p.drawLine(x, 0, x, kHeight);
    for (int y = 0; y <= kHeight; y += 100)
        p.drawLine(0, y, kWidth, y);
}

// The module: a housing with eight input terminals on the left and the bus on the right.
void drawModule(QPainter &p, const QRectF &box)
{
    p.setPen(QPen(QColor(170, 215, 255), 2));
    p.setBrush(QColor(10, 40, 80, 200));
    p.drawRoundedRect(box, 10, 10);

    const QFont label = face("DejaVu Sans Mono", 13);
    p.setFont(label);
    // The 40 leaves a margin of 20 above and below the eight rows. For a box 300 high with its top
    // at 250, the pitch is 32.5 and the rows run from y = 286.25 to 513.75.
    const qreal pitch = (box.height() - 40) / 8.0;
    for (int ch = 0; ch < 8; ++ch) {
        const qreal y = box.top() + 20 + pitch * (ch + 0.5);
        // input lead and terminal
        p.setPen(QPen(QColor(120, 200, 255, 200), 2));
        p.drawLine(QPointF(box.left() - 70, y), QPointF(box.left(), y));
        p.setBrush(QColor(255, 190, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(box.left() - 70, y), 4.5, 4.5);
        p.setPen(QColor(200, 230, 255));
        p.drawText(QRectF(box.left() + 10, y - 10, 60, 20), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("CH%1").arg(ch + 1));
        // channel activity lamp
        p.setPen(Qt::NoPen);
        // The brighter lamps are those of CH2, CH5 and CH8.
        p.setBrush(ch % 3 == 1 ? QColor(90, 255, 140) : QColor(60, 160, 110));
        p.drawEllipse(QPointF(box.right() - 22, y), 4, 4);
    }
    // bus side: A/B terminals
    p.setPen(QPen(QColor(120, 200, 255, 200), 2));
    for (int i = 0; i < 2; ++i) {
        const qreal y = box.center().y() - 15 + 30 * i;
        p.drawLine(QPointF(box.right(), y), QPointF(box.right() + 60, y));
    }
    p.setPen(QColor(200, 230, 255));
    p.drawText(QRectF(box.right() + 4, box.center().y() - 44, 70, 20), Qt::AlignLeft,
               QStringLiteral("RS-485"));
    p.setFont(face("DejaVu Sans", 28, QFont::Bold));
    p.setPen(QColor(230, 244, 255));
    p.drawText(QRectF(box.left(), box.bottom() - 48, box.width() - 30, 40),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("HT08"));
}

// A temperature trace on a small chart.
void drawTrace(QPainter &p, const QRectF &area)
{
    p.setPen(QPen(QColor(255, 255, 255, 60), 1, Qt::DashLine));
    for (int i = 0; i <= 4; ++i) {
        const qreal y = area.top() + area.height() * i / 4.0;
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    QPainterPath path;
    const int steps = 160;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        // v is a share of the height measured from the top, so a falling v draws a rising trace.
        // It goes from 0.55 at t = 0 to about 0.22 at t = 1, with a small ripple from the sine; in
        // an area 150 high that is a climb of about 50 pixels.
        const qreal v = 0.55 - 0.35 * (1 - std::exp(-4 * t)) + 0.04 * std::sin(t * 38);
        const QPointF pt(area.left() + t * area.width(), area.top() + v * area.height());
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    p.setPen(QPen(QColor(255, 170, 60), 2.5));
    // drawPath also fills with the current brush, which would colour the area under the open
    // curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Thermometer glyph.
void drawThermometer(QPainter &p, const QPointF &bulb)
{
    p.setPen(QPen(QColor(230, 244, 255), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(bulb.x() - 9, bulb.y() - 120, 18, 120), 9, 9);
    p.setBrush(QColor(255, 90, 60));
    p.drawEllipse(bulb, 18, 18);
    p.setPen(Qt::NoPen);
    // The column ends 10 above the bulb's centre, inside its radius of 18, so the two join without
    // a gap.
    p.drawRect(QRectF(bulb.x() - 4, bulb.y() - 80, 8, 70));
    p.setPen(QPen(QColor(230, 244, 255), 2));
    for (int i = 0; i < 5; ++i) {
        const qreal y = bulb.y() - 30 - i * 18;
        p.drawLine(QPointF(bulb.x() + 14, y), QPointF(bulb.x() + 24, y));
    }
}
} // namespace

QImage SplashPicture()
{
    QImage img(kSplashPictureSize, kSplashPictureFormat);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient bg(0, 0, kWidth, kHeight);
    bg.setColorAt(0.0, QColor(6, 30, 66));
    bg.setColorAt(0.6, QColor(10, 62, 110));
    bg.setColorAt(1.0, QColor(8, 96, 120));
    // A new QImage holds undefined pixels; this opaque fill sets each of them before anything
    // translucent is blended on top.
    p.fillRect(img.rect(), bg);
    QRadialGradient glow(QPointF(600, 160), 380);
    glow.setColorAt(0, QColor(80, 170, 255, 70));
    // Alpha 0 at the rim carries on beyond the radius, so the fill leaves the rest of the picture
    // unchanged.
    glow.setColorAt(1, QColor(80, 170, 255, 0));
    p.fillRect(img.rect(), glow);
    drawGrid(p);

    // The input leads reach 70 to the left of the box, to x = 360, which is where the trace's area
    // ends.
    drawModule(p, QRectF(430, 250, 220, 300));
    drawTrace(p, QRectF(60, 330, 300, 150));
    drawThermometer(p, QPointF(740, 560));

    p.setPen(QColor(255, 255, 255));
    p.setFont(face("DejaVu Sans", 96, QFont::Bold));
    p.drawText(QRectF(56, 50, 500, 110), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("HT08"));
    drawFitted(p, QRectF(60, 160, 700, 50), face("Noto Sans CJK SC", 34, QFont::Medium),
               QCoreApplication::translate(kSplashPictureContext, kSplashPictureTitle));
    p.setPen(QColor(170, 215, 255));
    drawFitted(p, QRectF(62, 212, 700, 30), face("Noto Sans CJK SC", 18),
               QCoreApplication::translate(kSplashPictureContext, kSplashPictureLine));
    p.setPen(QPen(QColor(255, 170, 60), 4));
    p.drawLine(QPointF(62, 252), QPointF(260, 252));

    p.setPen(QColor(200, 230, 255, 200));
    p.setFont(face("DejaVu Sans Mono", 13));
    p.drawText(QRectF(60, 490, 320, 20), Qt::AlignLeft, QStringLiteral("01 03 00 28 00 01 04 02"));
    return img;
}
