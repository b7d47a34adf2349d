/*
 * A QLabel that paints its own text, cut off at the right with an ellipsis to fit the width it
 * has, while text() keeps the whole string; its size hints let a layout shrink it to a few
 * letters.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

TElidedLabel::TElidedLabel(int preferredWidth, QWidget* parent) : QLabel(parent), PreferredWidth(preferredWidth)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize TElidedLabel::sizeHint() const
{
    const QSize text = QLabel::sizeHint();
    return {PreferredWidth > 0 ? PreferredWidth : text.width(), text.height()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    // The narrowest width is that of "Wm..." plus the margin on both sides, so a letter or two
    // always stay readable.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Wm...")) + 2 * margin(), QLabel::minimumSizeHint().height()};
}

QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), ShownText(), foregroundRole());
}
