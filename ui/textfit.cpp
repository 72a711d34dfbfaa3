#include "textfit.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QVariant>

namespace {

// QLineEdit keeps this much space on either side of its text, and one pixel for the cursor.
constexpr int kLineEditSideMargin = 2;
constexpr int kCursorWidth = 1;
// A combo box's label is drawn a little in from its field.
constexpr int kComboLabelInset = 2;
constexpr double kShrinkStep = 0.25;
constexpr int kMinStretch = 85; // per cent of the face's own width
constexpr char kOwnFontProperty[] = "ht08OwnFont";

int LineEditRoom(const QLineEdit *edit)
{
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = edit->rect();
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r = edit->style()
                        ->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                        .marginsRemoved(edit->textMargins());
    return r.width() - 2 * kLineEditSideMargin - kCursorWidth;
}

int ComboRoom(const QComboBox *combo)
{
    if (combo->isEditable() && combo->lineEdit())
        return LineEditRoom(combo->lineEdit());
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = false;
    opt.frame = combo->hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                       QStyle::SC_ComboBoxEditField, combo);
    return field.width() - 2 * kComboLabelInset;
}

int ButtonRoom(const QPushButton *button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.rect = button->rect();
    const QRect r = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    return r.width() - button->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, button);
}

bool Fits(const QFont &font, const QString &text, int room)
{
    return QFontMetricsF(font).horizontalAdvance(text) <= room;
}

QFont OwnFont(const QWidget *control)
{
    const QVariant own = control->property(kOwnFontProperty);
    return own.isValid() ? own.value<QFont>() : control->font();
}

} // namespace

int TextRoom(const QWidget *control)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return LineEditRoom(edit);
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return ComboRoom(combo);
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
    if (auto *button = qobject_cast<const QPushButton *>(control))
        return ButtonRoom(button);
    return 0;
}

QString ShownText(const QWidget *control)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->isEditable() ? combo->lineEdit()->text() : combo->currentText();
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *button = qobject_cast<const QPushButton *>(control))
        return button->text();
    return {};
}

bool ShownTextFits(const QWidget *control)
{
    return Fits(control->font(), ShownText(control), TextRoom(control));
}

void FitShownText(QWidget *control)
{
    const QFont own = OwnFont(control);
    if (!control->property(kOwnFontProperty).isValid())
        control->setProperty(kOwnFontProperty, own);
    const QString text = ShownText(control);
    const int room = TextRoom(control);
    QFont f = own;
    for (double pt = own.pointSizeF(); pt > kMinReadablePointSize && !Fits(f, text, room);) {
        pt = std::max(kMinReadablePointSize, pt - kShrinkStep);
        f.setPointSizeF(pt);
    }
    // At the floor, a slightly narrower face still reads well.
    for (int stretch = QFont::Unstretched; stretch > kMinStretch && !Fits(f, text, room);)
        f.setStretch(--stretch);
    if (f != control->font())
        control->setFont(f);
}

void KeepTextWhole(QWidget *control)
{
    if (control->property(kOwnFontProperty).isValid())
        return;
    control->setProperty(kOwnFontProperty, control->font());
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { FitShownText(edit); });
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        QObject::connect(combo, &QComboBox::currentTextChanged, combo,
                         [combo] { FitShownText(combo); });
        if (combo->isEditable())
            QObject::connect(combo, &QComboBox::editTextChanged, combo,
                             [combo] { FitShownText(combo); });
    }
    FitShownText(control);
}
