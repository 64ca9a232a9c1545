#pragma once
// The desktop's style on top of the platform's: scrollbars of scrolled containers (scrolled.h) are
// 14 pixels wide, and a pressed scrollbar keeps its slider raised (it only drags) while a pressed
// arrow or trough looks sunken. Password fields show a "*" for each character.

#include <QProxyStyle>

namespace gu {

class LookStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int scrolled_bar_width = 14;
    // The property that marks a scrollbar of a scrolled container.
    static constexpr const char* scrolled_bar_property = "gu_scrolled_bar";

    // Takes ownership of the base style (nullptr: the application's default style).
    explicit LookStyle(QStyle* base = nullptr);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace gu
