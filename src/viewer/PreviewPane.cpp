/*
 * Shows the selected file in a scroll area: a picture in imgPreview on the canvas FCanvas, audio,
 * video or an animated GIF in a TPlayerPanel created on first need, a file-info panel for other
 * types, or an error panel. ShowFile, ShowNothing, ShowErrorPanel and a reload of a picture each
 * increase FGeneration. A decode captures that number, and PictureDecoded drops a result whose
 * number no longer matches, so a late decode cannot replace a newer file. Pictures above
 * AsyncPixels are decoded with QtConcurrent, smaller ones inline. In shrink mode the canvas
 * follows the viewport and pictures are decoded for that box; otherwise the canvas grows to the
 * real picture size, which a left-button drag pans.
 */
#include "viewer/PreviewPane.h"

#include "core/Exception.h"
#include "viewer/PictureLoader.h"
#include "viewer/PlayerPanel.h"
#include "viewer/PropImage.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QPushButton* AddButton(QVBoxLayout* layout, const QString& text, const QString& name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

// The panel is a hidden child of the canvas, so it scrolls with it; layout receives its layout.
QWidget* MakePanel(QWidget* parent, const QString& name, QVBoxLayout*& layout)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 12, 16, 12);
    panel->hide();
    return panel;
}

bool IsArchiveName(const QString& fileName)
{
    // Decided by suffix alone, in any case.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == QLatin1String("zip") || ext == QLatin1String("rar") || ext == QLatin1String("7z");
}

} // namespace

TPreviewPane::TPreviewPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sbxImage = new QScrollArea;
    sbxImage->setObjectName(QStringLiteral("sbxImage"));
    sbxImage->setFrameShape(QFrame::NoFrame);
    sbxImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(sbxImage);
    FCanvas = new QWidget;
    FCanvas->setObjectName(QStringLiteral("pnlCanvas"));
    FCanvas->setAutoFillBackground(true);
    imgPreview = new TPropImage(FCanvas);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setContextMenuPolicy(Qt::ActionsContextMenu);
    imgPreview->hide();
    BuildPanels();
    // The panels from BuildPanels are already children of FCanvas when it goes into the scroll
    // area.
    sbxImage->setWidget(FCanvas);
    sbxImage->setWidgetResizable(true);
    // One filter serves canvas and viewport resizes as well as mouse and wheel input on the
    // picture.
    FCanvas->installEventFilter(this);
    sbxImage->viewport()->installEventFilter(this);
    imgPreview->installEventFilter(this);
    // Saved before SetFullScreenLook changes the palette, so the normal look can be restored.
    FFrameColor = palette().color(QPalette::Window);
    SetFullScreenLook(false);
}

TPreviewPane::~TPreviewPane()
{
    // A decode still running reports to nobody.
    ++FGeneration;
}

void TPreviewPane::BuildPanels()
{
    QVBoxLayout* layout = nullptr;
    panError = MakePanel(FCanvas, QStringLiteral("panError"), layout);
    lblError = new QLabel;
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setAlignment(Qt::AlignCenter);
    lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblError);
    btnNewLocation = AddButton(layout, QStringLiteral("Specify new location"), QStringLiteral("btnNewLocation"));
    btnRemoveMissing = AddButton(layout, QStringLiteral("Remove non-existing items"), QStringLiteral("btnRemoveMissing"));
    connect(btnNewLocation, &QPushButton::clicked, this, &TPreviewPane::SpecifyNewLocationRequested);
    connect(btnRemoveMissing, &QPushButton::clicked, this, &TPreviewPane::RemoveNonExistingRequested);

    panFileInfo = MakePanel(FCanvas, QStringLiteral("panFileInfo"), layout);
    lblInfoName = new QLabel;
    lblInfoName->setObjectName(QStringLiteral("lblInfoName"));
    QFont bold = lblInfoName->font();
    bold.setBold(true);
    lblInfoName->setFont(bold);
    lblInfoSize = new QLabel;
    lblInfoSize->setObjectName(QStringLiteral("lblInfoSize"));
    lblInfoType = new QLabel;
    lblInfoType->setObjectName(QStringLiteral("lblInfoType"));
    for (QLabel* label : {lblInfoName, lblInfoSize, lblInfoType})
        layout->addWidget(label, 0, Qt::AlignHCenter);
    QPushButton* open = AddButton(layout, QStringLiteral("Open"), QStringLiteral("btnOpen"));
    connect(open, &QPushButton::clicked, this, &TPreviewPane::OpenRequested);
    btnViewArchive = AddButton(layout, QStringLiteral("View Archive"), QStringLiteral("btnViewArchive"));
    connect(btnViewArchive, &QPushButton::clicked, this, &TPreviewPane::ViewArchiveRequested);
}

QWidget* TPreviewPane::ErrorPanel() const
{
    return panError;
}

QWidget* TPreviewPane::FileInfoPanel() const
{
    return panFileInfo;
}

QString TPreviewPane::ErrorText() const
{
    return lblError->text();
}

bool TPreviewPane::IsAnimatedGif(const QString& fileName)
{
    QImageReader reader(fileName);
    // Reads the header to count frames; a single-frame GIF is shown as a still picture.
    return reader.format() == "gif" && reader.imageCount() > 1;
}

void TPreviewPane::ShowNothing()
{
    // Drops any decode still running, like every call that changes what is shown.
    ++FGeneration;
    FDecoding = false;
    panError->hide();
    panFileInfo->hide();
    HideImagePreview();
    HidePlayer();
    FCurrentFile.clear();
    FCurrentFileType = ftOther;
    FAnimatedGif = false;
    FBitmapW = FBitmapH = 0;
}

TPlayerPanel* TPreviewPane::PlayerPanel()
{
    // Created on first use. The video area is filtered too, so middle-click, double-click and the
    // wheel behave as on a picture, and PlayerCreated fires only this once.
    if (!panPlayer) {
        panPlayer = new TPlayerPanel(FCanvas);
        panPlayer->setGeometry(FCanvas->rect());
        panPlayer->VideoArea()->installEventFilter(this);
        Q_EMIT PlayerCreated(panPlayer);
    }
    return panPlayer;
}

bool TPreviewPane::PlayerShown() const
{
    return panPlayer && !panPlayer->isHidden();
}

void TPreviewPane::HidePlayer()
{
    if (panPlayer)
        panPlayer->HidePlayer();
}

void TPreviewPane::HideImagePreview()
{
    imgPreview->Clear();
    imgPreview->hide();
}

void TPreviewPane::ShowFile(const QString& fileName, TFileType type, bool favorite)
{
    ++FGeneration;
    FDecoding = false;
    panError->hide();
    FCurrentFile = fileName;
    FCurrentFileType = type;
    FFavorite = favorite;
    // The suffix is tested first, so only a file named as a GIF is opened to count its frames.
    FAnimatedGif = type == ftImage && QFileInfo(fileName).suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0
        && IsAnimatedGif(fileName);
    if (!QFileInfo::exists(fileName)) {
        // The missing-file error shows the relocate and remove buttons.
        ShowErrorPanel(QStringLiteral("File not found: %1").arg(fileName), true);
        return;
    }
    if (type == ftOther) {
        HideImagePreview();
        HidePlayer();
        UpdateFileInfoPanel(fileName);
        return;
    }
    panFileInfo->hide();
    // An animated GIF goes to the player as video without the navigation bar. FFullScreen forces
    // playing.
    if (type == ftVideo || type == ftAudio || FAnimatedGif) {
        HideImagePreview();
        // With the preview cleared, HasPicture is false, so outside shrink mode the canvas falls
        // back to the viewport size.
        AdjustImagePosition();
        PlayerPanel()->setGeometry(FCanvas->rect());
        panPlayer->OpenMedia(fileName, FAnimatedGif ? ftVideo : type, FAnimatedGif, FFullScreen);
        return;
    }
    HidePlayer();
    ShowPicture();
}

void TPreviewPane::Reload()
{
    // Only a still picture is decoded again. The increase drops a decode that is still running for
    // an older box.
    if (FCurrentFileType == ftImage && !FAnimatedGif && !FCurrentFile.isEmpty()) {
        ++FGeneration;
        ShowPicture();
    }
}

QSize TPreviewPane::DecodeBox() const
{
    // An empty box gives a width and height of 0, for which LoadPic applies no reduction; outside
    // shrink mode the picture is shown at full size.
    return FShrink ? sbxImage->viewport()->size() : QSize();
}

// Static, so it can run on a worker thread; a thrown Exception becomes Error text, and Image stays
// null.
TPreviewPane::TDecoded TPreviewPane::Decode(const QString& fileName, QSize box)
{
    TDecoded result;
    try {
        result.Image = LoadPic(fileName, box.width(), box.height(), &result.Real);
    } catch (const Exception& e) {
        result.Error = e.Message();
    }
    return result;
}

void TPreviewPane::ShowPicture()
{
    // The file name, box and generation are captured by value, so the worker reads no members.
    const quint64 generation = FGeneration;
    const QString fileName = FCurrentFile;
    const QSize box = DecodeBox();
    const QSize header = UprightPictureSize(fileName);
    // The product is taken in qint64 to avoid int overflow. A header the readers do not know gives
    // an invalid size and an inline decode.
    if (header.isValid() && qint64(header.width()) * header.height() > AsyncPixels) {
        // While this is set, LayoutCanvas does not queue another reload.
        FDecoding = true;
        auto* watcher = new QFutureWatcher<TDecoded>(this);
        connect(watcher, &QFutureWatcher<TDecoded>::finished, this, [this, watcher, generation] {
            // The watcher deletes itself after delivering its one result.
            watcher->deleteLater();
            PictureDecoded(generation, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run([fileName, box] { return Decode(fileName, box); }));
        return;
    }
    PictureDecoded(generation, Decode(fileName, box));
}

void TPreviewPane::PictureDecoded(quint64 generation, const TDecoded& result)
{
    // A stale result is dropped and leaves FDecoding as the newer call set it.
    if (generation != FGeneration)
        return;
    FDecoding = false;
    if (!result.Error.isEmpty()) {
        // A decode error hides the relocate buttons. PictureShown still fires, so listeners see an
        // end either way.
        ShowErrorPanel(result.Error, false);
        Q_EMIT PictureShown();
        return;
    }
    // The real (upright, unreduced) size is kept for layout and passed with the possibly reduced
    // image.
    FBitmapW = result.Real.width();
    FBitmapH = result.Real.height();
    imgPreview->SetBitmap(result.Image, FBitmapW, FBitmapH);
    imgPreview->SetDrawIcon(FFavorite);
    imgPreview->show();
    if (!FShrink)
        AdjustImagePosition();
    Q_EMIT PictureShown();
}

void TPreviewPane::ShowErrorPanel(const QString& message, bool missing)
{
    // It also drops a pending decode. The type ftError keeps Reload from running.
    ++FGeneration;
    FDecoding = false;
    HideImagePreview();
    panFileInfo->hide();
    HidePlayer();
    FCurrentFileType = ftError;
    lblError->setText(message);
    btnNewLocation->setVisible(missing);
    btnRemoveMissing->setVisible(missing);
    panError->adjustSize();
    CenterInfoPanel(panError);
    panError->show();
    panError->raise();
}

void TPreviewPane::UpdateFileInfoPanel(const QString& fileName)
{
    const QFileInfo info(fileName);
    lblInfoName->setText(info.fileName());
    // The size is formatted for the user's locale, and the type is the MIME database's
    // description.
    lblInfoSize->setText(QLocale().formattedDataSize(info.size()));
    lblInfoType->setText(QMimeDatabase().mimeTypeForFile(info).comment());
    btnViewArchive->setVisible(IsArchiveName(fileName));
    panFileInfo->adjustSize();
    CenterInfoPanel(panFileInfo);
    panFileInfo->show();
    panFileInfo->raise();
}

void TPreviewPane::CenterInfoPanel(QWidget* panel)
{
    const QSize parent = sbxImage->viewport()->size();
    // Clamped at 0, so a panel larger than the viewport starts at the top left instead of off
    // screen.
    panel->move(std::max(0, (parent.width() - panel->width()) / 2), std::max(0, (parent.height() - panel->height()) / 2));
}

void TPreviewPane::SetShrink(bool on)
{
    FShrink = on;
    imgPreview->SetProportional(on);
    // On, the canvas follows the viewport; off, it keeps the size AdjustImagePosition gives it.
    // Reload then decodes for the new box.
    sbxImage->setWidgetResizable(on);
    if (on)
        FCanvas->resize(sbxImage->viewport()->size());
    Reload();
}

void TPreviewPane::AdjustImagePosition()
{
    if (FShrink)
        return;
    const QSize pane = sbxImage->viewport()->size();
    // The canvas is at least the viewport and at least the real picture, so the scroll bars
    // appear: 4000x3000 in an 800x600 viewport gives a 4000x3000 canvas.
    FCanvas->resize(std::max(imgPreview->HasPicture() ? FBitmapW : 0, pane.width()),
                    std::max(imgPreview->HasPicture() ? FBitmapH : 0, pane.height()));
}

void TPreviewPane::SetFavoriteIcon(bool shown)
{
    imgPreview->SetDrawIcon(shown);
}

void TPreviewPane::SetFullScreenLook(bool on)
{
    FFullScreen = on;
    const QColor color = on ? QColor(Qt::black) : FFrameColor;
    QPalette p = FCanvas->palette();
    p.setColor(QPalette::Window, color);
    FCanvas->setPalette(p);
    sbxImage->viewport()->setPalette(p);
    // The picture's own color is black in both looks. FFullScreen also makes media open playing in
    // ShowFile.
    imgPreview->SetColor(Qt::black);
}

void TPreviewPane::LayoutCanvas()
{
    imgPreview->setGeometry(FCanvas->rect());
    // A picture decoded for a smaller pane would be shown blown up: decoded again for this one.
    if (FShrink && imgPreview->HasPicture() && !FDecoding) {
        const QSize shown = imgPreview->DisplayRect().size();
        const QSize have = imgPreview->Bitmap().size();
        // Example: shown 1200 wide, decoded 1000, real 4000 queues a reload; a picture already at
        // full width is not decoded again. Queued, so it runs after this resize is handled.
        if (have.width() < shown.width() && have.width() < FBitmapW)
            QMetaObject::invokeMethod(this, &TPreviewPane::Reload, Qt::QueuedConnection);
    }
    if (panPlayer)
        panPlayer->setGeometry(FCanvas->rect());
    CenterInfoPanel(panError);
    CenterInfoPanel(panFileInfo);
}

// Returns true when the event is used up. Points are mapped into sbxImage, which does not move
// while the canvas scrolls. The old point minus the new one moves the bars opposite to the drag,
// so the picture follows the mouse.
bool TPreviewPane::MouseOnPicture(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::MiddleButton) {
            Q_EMIT FavoriteToggleRequested();
            return true;
        }
        if (e->button() == Qt::LeftButton && !FShrink && imgPreview->HasPicture()) {
            FDragImage = true;
            FLast = sbxImage->mapFromGlobal(e->globalPosition().toPoint());
            return true;
        }
        // Other presses are passed on after the signal, so the context menu still opens.
        Q_EMIT PressedOnPicture();
        return false;
    }
    case QEvent::MouseMove: {
        if (!FDragImage)
            return false;
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint now = sbxImage->mapFromGlobal(e->globalPosition().toPoint());
        imgPreview->setCursor(Qt::SizeAllCursor);
        // The bars clamp the values, which keeps panning inside the picture.
        sbxImage->horizontalScrollBar()->setValue(sbxImage->horizontalScrollBar()->value() + FLast.x() - now.x());
        sbxImage->verticalScrollBar()->setValue(sbxImage->verticalScrollBar()->value() + FLast.y() - now.y());
        FLast = now;
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!FDragImage)
            return false;
        FDragImage = false;
        imgPreview->unsetCursor();
        return true;
    case QEvent::MouseButtonDblClick:
        Q_EMIT FullScreenToggleRequested();
        return true;
    default:
        return false;
    }
}

bool TPreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    // A canvas resize lays out its children. A viewport resize resizes the canvas outside shrink
    // mode and centres the panels again. Picture events that MouseOnPicture does not use go on to
    // the video and wheel checks.
    if (watched == FCanvas && event->type() == QEvent::Resize)
        LayoutCanvas();
    else if (watched == sbxImage->viewport() && event->type() == QEvent::Resize) {
        if (!FShrink)
            AdjustImagePosition();
        CenterInfoPanel(panError);
        CenterInfoPanel(panFileInfo);
    } else if (watched == imgPreview && MouseOnPicture(watched, event))
        return true;
    const bool video = panPlayer && watched == panPlayer->VideoArea();
    if (video && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
        Q_EMIT FavoriteToggleRequested();
        return true;
    }
    if (video && event->type() == QEvent::MouseButtonDblClick) {
        Q_EMIT FullScreenToggleRequested();
        return true;
    }
    // Wheel down (negative delta) steps forward by 1 and up steps back. The wheel is used up even
    // with a zero delta, so the scroll area never scrolls by wheel.
    if (event->type() == QEvent::Wheel && (watched == imgPreview || watched == sbxImage->viewport() || video)) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0)
            Q_EMIT StepRequested(delta < 0 ? 1 : -1);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
