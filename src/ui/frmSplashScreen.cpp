/*
 * Builds a fixed-size splash window showing an icon, an enlarged bold title, "Loading..." and a
 * status line. It registers itself as the start-up status handler for as long as it lives.
 */
#include "ui/frmSplashScreen.h"

#include "core/ProgramSettings.h"
#include "core/StartupStatus.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

TfrmSplashScreen::TfrmSplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplashScreen"));
    setFixedSize(300, 170);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(QIcon(QStringLiteral(":/icons/skarvo.svg")).pixmap(64, 64));
    picture->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(AppTitle(), this);
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    auto* caption = new QLabel(QStringLiteral("Loading..."), this);
    caption->setAlignment(Qt::AlignCenter);
    lblStatus = new QLabel(QStringLiteral("..."), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    layout->addWidget(title);
    layout->addWidget(caption);
    layout->addWidget(lblStatus);
    setAutoFillBackground(true);

    FLastPaint.start();
    // From here on, every start-up status text comes to SetStatus.
    SetStartupStatusHandler([this](const QString& text) { SetStatus(text); });
}

TfrmSplashScreen::~TfrmSplashScreen()
{
    // The handler is cleared, so no status text can reach the destroyed label.
    SetStartupStatusHandler({});
}

void TfrmSplashScreen::SetStatus(const QString& text)
{
    lblStatus->setText(text);
    // The text is always set, but events run at most every 50 ms. Example: a call 30 ms after the
    // last pass only changes the text, which is painted at the next pass; user input is left
    // queued.
    if (FLastPaint.elapsed() >= 50) {
        FLastPaint.restart();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

QString TfrmSplashScreen::Status() const
{
    return lblStatus->text();
}
