/*
 * Draws group box frames with the caption set into the top border and leaves the other controls to
 * the base style. captionGeometry works out the caption box, baseline and border height from the
 * style option; subControlRect and drawComplexControl both use it, so layout and painting agree.
 * instance() takes the base style's name from QApplication, so the application object must exist
 * before the first call.
 */
#include "framestyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

FrameStyle::FrameStyle(const QString &baseKey) : QProxyStyle(baseKey) {}

FrameStyle *FrameStyle::instance()
{
    // The QPointer turns null when the application object deletes the style, so a later call makes
    // a new one instead of returning a dead pointer.
    static QPointer<FrameStyle> style;
    if (!style) {
        // Passing the name gives the proxy a base style of its own. Passing the application's
        // style object would hand over its ownership.
        style = new FrameStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

namespace {
struct CaptionGeometry
{
    QRect label;  // caption box, background filled
    int baseline; // text baseline
    int line;     // y of the top border
};

CaptionGeometry captionGeometry(const QStyleOptionGroupBox &box)
{
    const QFontMetrics &fm = box.fontMetrics;
    const QRect ink = fm.tightBoundingRect(box.text.isEmpty() ? QStringLiteral("口") : box.text);
    // The ink rectangle is measured from the baseline, so its top is negative: ink from -9 down to
    // 2 gives baseline 9 and puts the highest pixel at y 0.
    const int baseline = -ink.top();
    const int inkHeight = ink.height();
    // A long caption is cut to the frame: a box 100 wide leaves at most 100 - 7 - 2 = 91.
    const int width = qMin(fm.horizontalAdvance(box.text) + 2 * FrameStyle::kCaptionPadding,
                           box.rect.width() - FrameStyle::kCaptionIndent - 2);
    CaptionGeometry g;
    g.baseline = baseline;
    g.line = box.text.isEmpty() ? 0 : inkHeight / 2;
    g.label = box.text.isEmpty()
                  ? QRect()
                  : QRect(FrameStyle::kCaptionIndent, 0, qMax(0, width), inkHeight + 1);
    return g;
}
} // namespace

QRect FrameStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                                 const QWidget *widget) const
{
    if (cc == CC_GroupBox) {
        if (const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(opt)) {
            const CaptionGeometry g = captionGeometry(*box);
            switch (sc) {
            case SC_GroupBoxLabel:
                return g.label;
            case SC_GroupBoxFrame:
                return box->rect.adjusted(0, g.line, 0, 0);
            case SC_GroupBoxContents:
                // Without a caption the label is a null QRect whose bottom() is -1, so the
                // contents start at the top of the box.
                return box->rect.adjusted(2, g.label.bottom() + 1, -2, -2);
            default:
                break;
            }
        }
    }
    return QProxyStyle::subControlRect(cc, opt, sc, widget);
}

void FrameStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                                    const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(opt);
    if (cc != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(cc, opt, p, widget);
        return;
    }
    const CaptionGeometry g = captionGeometry(*box);
    p->save();
    // The application style's own frame would start below a caption row; draw it here.
    const QRectF frame = QRectF(box->rect.adjusted(0, g.line, -1, -1)).translated(0.5, 0.5);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(box->palette.color(QPalette::Window).darker(140), 1));
    p->drawRoundedRect(frame, 2, 2);
    p->setPen(QPen(QColor(255, 255, 255, 110), 1));
    p->drawRoundedRect(frame.adjusted(1, 1, -1, -1), 1.5, 1.5);
    p->setRenderHint(QPainter::Antialiasing, false);
    // The fill comes after the border and wipes out the piece of line behind the caption; drawn
    // the other way round, the line would run through the text.
    if (!g.label.isEmpty()) {
        p->fillRect(g.label, box->palette.brush(QPalette::Window));
        const QColor colour =
            box->palette.color(box->state & State_Enabled ? QPalette::Active : QPalette::Disabled,
                               QPalette::WindowText);
        p->setPen(colour);
        p->setClipRect(g.label);
        p->drawText(QPoint(g.label.left() + kCaptionPadding, g.baseline), box->text);
    }
    p->restore();
}
