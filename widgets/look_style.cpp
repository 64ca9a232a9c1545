/*
 * Changes three things in the wrapped base style: the password mask character, the scroll bar
 * width for widgets flagged by a property, and the look of a pressed scroll bar slider, which
 * stays raised. Everything else passes through to QProxyStyle.
 */
#include "widgets/look_style.h"

#include <QStyleOptionSlider>
#include <QWidget>

namespace gu {

LookStyle::LookStyle(QStyle* base) : QProxyStyle(base) {}

int LookStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returned) const {
    // Password entries show '*' in place of the base style's mask character.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

int LookStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // Only widgets whose scrolled_bar_property is true get scrolled_bar_width. A null widget or an
    // unset property falls through to the base metric.
    if (metric == PM_ScrollBarExtent && widget && widget->property(scrolled_bar_property).toBool()) {
        return scrolled_bar_width;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void LookStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control == CC_ScrollBar && bar && (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider)) {
        // A pressed slider is dragged, not pushed in: it keeps its raised look.
        QStyleOptionSlider raised(*bar);
        raised.state &= ~State_Sunken;
        QProxyStyle::drawComplexControl(control, &raised, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace gu
