/*
 * Shows the program's About box as a fixed 400 by 250 frameless modal card. The constructor places
 * the version, website and close labels at fixed offsets, and paintEvent draws the gradient, logo
 * and product name above them. Enter, Return, Escape or a mouse release on the close label all end
 * the dialog through accept(). The label positions and the painted regions share one vertical
 * layout, so moving one means moving the others.
 */
#include "ui/frmAboutProgram.h"

#include "core/ProgramSettings.h"
#include "ui/FormControls.h"

#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>

namespace {

constexpr QSize CardSize {400, 250};

} // namespace

void ShowAboutProgram(QWidget* owner)
{
    // The form lives on the stack and exec() blocks, so the call returns only after the card is
    // closed.
    TfrmAboutProgram form(owner);
    form.exec();
}

TfrmAboutProgram::TfrmAboutProgram(QWidget* parent)
    : TSKForm(parent)
{
    setObjectName(QStringLiteral("frmAboutProgram"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(CardSize);
    // The card is painted dark whatever the style: its texts, the link too, are light on it.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    lblAppVersion = Named<QLabel>(
        "lblAppVersion", QStringLiteral("v%1\n(build %2)").arg(Settings.ProgramVersion, Settings.BuildNumber), this);
    QFont bold = lblAppVersion->font();
    bold.setBold(true);
    lblAppVersion->setFont(bold);
    lblAppVersion->setAlignment(Qt::AlignCenter);
    // Sits just under the product name that paintEvent draws from y 124 to 152, which in turn is
    // under the 96-pixel logo drawn from y 28 to 124.
    lblAppVersion->setGeometry(0, 150, width(), 40);

    lblWebsiteLink = Named<QLabel>("lblWebsiteLink",
        QStringLiteral("<a href=\"%1\" style=\"color: #81d4fa\">Website</a>").arg(MakerSiteUrl), this);
    lblWebsiteLink->setAlignment(Qt::AlignCenter);
    lblWebsiteLink->setGeometry(0, 195, width(), 20);
    connect(lblWebsiteLink, &QLabel::linkActivated, this,
        [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

    Label1 = Named<QLabel>("Label1", QStringLiteral("Close"), this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setCursor(Qt::PointingHandCursor);
    // Bottom-right corner with 8 and 6 pixels of margin: on the 400 by 250 card the label's
    // top-left is x 321, y 215.
    Label1->setGeometry(width() - 71 - 8, height() - 29 - 6, 71, 29);
    Label1->installEventFilter(this);
}

void TfrmAboutProgram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(0x26, 0x32, 0x38));
    background.setColorAt(1, QColor(0x0d, 0x47, 0xa1));
    painter.fillRect(rect(), background);
    const int logo = 96;
    painter.drawPixmap((width() - logo) / 2, 28, QIcon(QStringLiteral(":/icons/skarvo.svg")).pixmap(logo, logo));
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 124, width(), 28), Qt::AlignCenter, ProductName);
}

void TfrmAboutProgram::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    TSKForm::keyPressEvent(event);
}

bool TfrmAboutProgram::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the label and the form from handling the release that closed the card.
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        accept();
        return true;
    }
    return TSKForm::eventFilter(watched, event);
}
