#pragma once

#include <QProxyStyle>

// Frames as the tool's forms are laid out for: the caption sits in the top border line, a
// little in from the left, and the box begins at the caption's middle. The captions' ink
// starts at the frame's top, so controls placed just under the caption stay clear of it.
// Everything else is drawn by the application's style.
class FrameStyle : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr int kCaptionIndent = 7;
    static constexpr int kCaptionPadding = 1;

    // One instance for all frames, owned by the application object.
    static FrameStyle *instance();

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *widget) const override;

    // Room a caption has in a frame of this width.
    static int CaptionRoom(int frameWidth)
    {
        return frameWidth - 2 * (kCaptionIndent + kCaptionPadding);
    }

private:
    explicit FrameStyle(const QString &baseKey);
};
