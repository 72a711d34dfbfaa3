#include "formsupport.h"

#include "framestyle.h"
#include "textfit.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace {
constexpr int kDesktopPointSize = 9;
// How much smaller each try at a label's face is.
constexpr double kShrinkStepPt = 0.25;

QString chooseFormFontFamily()
{
    const QString song = QStringLiteral("宋体");
    const QString standIn = QStringLiteral("Noto Serif CJK SC");
    if (QFontDatabase::hasFamily(song))
        return song;
    if (QFontDatabase::hasFamily(standIn))
        return standIn;
    QFont::insertSubstitution(song, standIn); // fontconfig picks what it has
    return song;
}
} // namespace

QString FormFontFamily()
{
    static const QString family = chooseFormFontFamily();
    return family;
}

void UseFormFont()
{
    static bool done = false;
    if (!std::exchange(done, true))
        QApplication::setFont(QFont(FormFontFamily(), kDesktopPointSize));
}

namespace {
void applyTo(QWidget *w)
{
    const QVariant size = w->property("pointSizeF");
    if (size.isValid()) {
        QFont f = w->font();
        f.setPointSizeF(size.toDouble());
        w->setFont(f);
    }
    if (w->font().bold() && w->font().family() == FormFontFamily()) {
        // 宋体 has no bold face of its own: its bold is the regular face emboldened, as on the
        // desktop the forms were drawn for, and the stand-in's bold file stays unread.
        QFont f = w->font();
        f.setStyleName(QStringLiteral("Regular"));
        w->setFont(f);
    }
    if (auto *box = qobject_cast<QGroupBox *>(w)) {
        box->setStyle(FrameStyle::instance());
        if (box->property("captionColor").toString() == QLatin1String("highlight")) {
            // Captions are drawn in WindowText; nothing inside these frames uses that role.
            QPalette pal = box->palette();
            for (auto group : {QPalette::Active, QPalette::Inactive})
                pal.setColor(group, QPalette::WindowText, pal.color(group, QPalette::Highlight));
            box->setPalette(pal);
        }
    }
    if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable()) {
        const QVariant text = combo->property("initialText");
        if (text.isValid()) {
            combo->setCurrentIndex(-1);
            combo->setEditText(text.toString());
        }
    }
}
} // namespace

void ApplyFormProperties(QWidget *root)
{
    applyTo(root);
    for (QWidget *w : root->findChildren<QWidget *>())
        applyTo(w);
}

namespace {
// Whether a one-line label's text keeps its ink, top to bottom, inside the label as the label
// aligns it: a face's line can be taller than a label made for its Chinese, and a Latin
// descender then falls below the label.
bool InkFitsHeight(const QLabel *label, const QFont &f)
{
    const QFontMetricsF fm(f);
    const QRectF room = label->contentsRect();
    const Qt::Alignment v = label->alignment() & Qt::AlignVertical_Mask;
    const qreal lineTop = v & Qt::AlignTop      ? room.top()
                          : v & Qt::AlignBottom ? room.top() + room.height() - fm.height()
                                                : room.top() + (room.height() - fm.height()) / 2;
    const QRectF ink = fm.tightBoundingRect(label->text()).translated(0, lineTop + fm.ascent());
    return ink.top() >= room.top() && ink.bottom() <= room.top() + room.height();
}
} // namespace

void CondenseCaptionsToFit(QWidget *root)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        QString text;
        int room = w->width();
        if (auto *box = qobject_cast<QGroupBox *>(w))
            text = box->title(), room = FrameStyle::CaptionRoom(room);
        else if (auto *button = qobject_cast<QPushButton *>(w))
            text = button->text(), room -= 4;
        else if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        if (text.isEmpty() || room <= 0)
            continue;
        QFont f = w->font();
        const int need = QFontMetrics(f).horizontalAdvance(text);
        if (need > room) {
            for (int stretch = 100 * room / need; stretch >= 80; --stretch) {
                f.setStretch(stretch);
                if (QFontMetrics(f).horizontalAdvance(text) <= room)
                    break;
            }
        }
        auto *label = qobject_cast<QLabel *>(w);
        if (label && !label->wordWrap() && !text.contains(u'\n'))
            while (f.pointSizeF() > kMinReadablePointSize && !InkFitsHeight(label, f))
                f.setPointSizeF(std::max(kMinReadablePointSize, f.pointSizeF() - kShrinkStepPt));
        if (f != w->font())
            w->setFont(f);
    }
}

namespace {
class EnterPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(e);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat())
            static_cast<QPushButton *>(watched)->click();
        return true;
    }
};
} // namespace

void pressFocusedButtonOnEnter(QWidget *root)
{
    auto *filter = new EnterPressesButton(root);
    for (QPushButton *button : root->findChildren<QPushButton *>())
        button->installEventFilter(filter);
}
