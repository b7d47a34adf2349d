#pragma once

#include "ui/SKForm.h"

#include <QDialog>

class QLabel;

// "About": a borderless card with the program's picture, its version and a link to its web
// site. A click on the close mark, Enter or Esc closes it.
class TfrmAboutProgram : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    explicit TfrmAboutProgram(QWidget* parent = nullptr);

    QLabel* lblAppVersion;
    QLabel* lblWebsiteLink;
    QLabel* Label1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

void ShowAboutProgram(QWidget* owner = nullptr);
