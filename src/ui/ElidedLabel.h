#pragma once

#include <QLabel>

// A one-line label that shortens its text with "..." where it does not fit, so that the
// panels of a narrow status bar never draw over each other. text() is the whole text. The
// label asks for PreferredWidth (its text's width when 0) and gives way down to the width of
// a few letters.
//
// Thread: main thread only.
class TElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TElidedLabel(int preferredWidth = 0, QWidget* parent = nullptr);

    int PreferredWidth = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn at the label's present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
