// The main window's preview pane: the selected file shown as a picture, a medium or its
// information, and the steps through the list.
#include "ui/frmSkarvo.h"

#include "core/ProgramSettings.h"
#include "core/Exception.h"
#include "ui/MessageBoxes.h"
#include "ui/frmDropBasket.h"
#include "ui/frmProjectSettings.h"
#include "viewer/ArchiveExtractor.h"
#include "viewer/Wallpaper.h"
#include "viewer/FileListView.h"
#include "viewer/ImageListModel.h"
#include "viewer/PlayerPanel.h"
#include "viewer/PreviewPane.h"
#include "viewer/PropImage.h"
#include "viewer/frmFullScreen.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// Builds the preview pane beside the file list and the View-menu commands that step through files,
// switch full screen, run a slideshow and set the wallpaper. A change of row in the list calls
// PreviewRow, which shows the file, extracting it first when the list shows an archive, and
// refreshes the info label and which commands are enabled. Full screen lends the preview widget,
// its scroll box and the player's navigation bar to a separate full-screen window and hides the
// main window; leaving it puts them back into the layout. The slideshow timer steps through the
// list and turns full screen on.
QWidget* TfrmSkarvo::BuildPreview()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("pnlPreview"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    panImgInfo = new QLabel;
    panImgInfo->setObjectName(QStringLiteral("panImgInfo"));
    panImgInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(panImgInfo);
    FPreview = new TPreviewPane;
    FPreview->setObjectName(QStringLiteral("Preview"));
    FPreview->Image()->SetIcon(QIcon(QStringLiteral(":/icons/mark-favorite.svg")), 16);
    layout->addWidget(FPreview, 1);

    // Every change of the previewed row goes through PreviewRow, where the info label and the
    // command states are refreshed.
    connect(FFileListView, &TFileListView::PreviewChanged, this, [this](int row) { RunGuarded([&] { PreviewRow(row); }); });
    connect(FPreview, &TPreviewPane::FavoriteToggleRequested, this, [this] {
        if (FFileListView->FavoriteAction()->isEnabled())
            FFileListView->FavoriteAction()->trigger();
    });
    // The wheel steps without wrapping, and hands the keys to the file list.
    connect(FPreview, &TPreviewPane::StepRequested, this, [this](int delta) {
        FFileListView->NextImage(delta > 0 ? moNext : moPrevious, false);
        // In full screen the main window is hidden, so focus goes back to the list only outside
        // it.
        if (!IsFullScreen())
            FFileListView->CurrentView()->setFocus();
    });
    connect(FPreview, &TPreviewPane::FullScreenToggleRequested, this, [this] { SetFullScreen(!IsFullScreen()); });
    // A double click opens a project's archive, and shows any other file full screen.
    connect(FFileListView, &TFileListView::FileActivated, this, [this](int row) {
        RunGuarded([&] {
            const TImageListModel* model = FFileListView->Model();
            // The archive check applies only to a project list; in an archive listing a double
            // click always toggles full screen.
            if (model->ShowsProject() && IsArchiveFileName(model->Path(row)))
                OpenArchiveFile(model->Path(row));
            else
                SetFullScreen(!IsFullScreen());
        });
    });
    connect(FPreview, &TPreviewPane::ViewArchiveRequested, this, [this] {
        if (FFileListView->Model()->ShowsProject())
            RunGuarded([this] { OpenArchiveFile(FPreview->CurrentFile()); });
    });
    InitArchives();
    // Files about to move must not be held open by the player.
    ProjectSettingsHooks().HidePlayer = [preview = QPointer<TPreviewPane>(FPreview)] {
        if (preview)
            preview->ShowNothing();
    };

    // The full-screen window lives as long as the main window, hidden until needed; it is a
    // window of its own, so hiding the main window leaves it up.
    FFullScreen = new TfrmFullScreen;
    // The full-screen window has no parent, so this connection is what deletes it with the main
    // window.
    connect(this, &QObject::destroyed, FFullScreen, &QObject::deleteLater);
    connect(FFullScreen, &TfrmFullScreen::ExitRequested, this, [this] { SetFullScreen(false); });
    connect(FFullScreen, &TfrmFullScreen::MoveRequested, this, [this](TMoveOrder order) { FFileListView->NextImage(order, false); });
    // The full-screen window's shrink key drives the same Fit action, so the main window's menu
    // and SetShrink stay in step.
    connect(FFullScreen, &TfrmFullScreen::ShrinkRequested, this, [this](bool on) {
        if (actFit->isChecked() != on)
            actFit->setChecked(on);
    });
    connect(FFullScreen, &TfrmFullScreen::FavoriteToggleRequested, this, [this] {
        if (FFileListView->FavoriteAction()->isEnabled())
            FFileListView->FavoriteAction()->trigger();
    });
    // The player is set up once at start, so its zoom menu is in place from the beginning.
    TPlayerPanel* player = FPreview->PlayerPanel();
    connect(FFullScreen, &TfrmFullScreen::PlayPauseRequested, this, [this, player] {
        // Play and pause act only while the player, not a picture, is showing.
        if (FPreview->PlayerShown())
            player->btnPlayerStartOrPauseClick();
    });
    if (QMenu* view = menuBar()->findChild<QMenu*>(QStringLiteral("mnuView"))) {
        view->insertMenu(actNextFile, player->ZoomMenu());
        view->insertSeparator(actNextFile);
    }
    connect(player, &TPlayerPanel::FocusListRequested, this, [this] { FFileListView->CurrentView()->setFocus(); });
    connect(player, &TPlayerPanel::Opened, this, [this] {
        // The label is refilled for whichever row is active in the list when the player reports a
        // medium opened.
        const int row = FFileListView->GetActiveListItem();
        if (FFileListView->Model()->IsImageListItem(row))
            panImgInfo->setText(FFileListView->Model()->ImageInfoText(row));
    });
    FSlideshowTimer = new QTimer(this);
    connect(FSlideshowTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { SlideshowTimerTimer(); }); });
    return panel;
}

void TfrmSkarvo::BuildPreviewActions()
{
    // Each action is added to the window so its shortcuts work without opening a menu; an empty
    // execute leaves the connection to the caller.
    const auto action = [this](const char* name, const QString& caption, const QList<QKeySequence>& keys,
                               const std::function<void()>& execute) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        if (execute)
            connect(a, &QAction::triggered, this, [execute] { RunGuarded(execute); });
        addAction(a);
        return a;
    };
    actNextFile = action("actNextFile", QStringLiteral("Next File"),
                         {QKeySequence(QStringLiteral("Ctrl+Right")), QKeySequence(QStringLiteral("Ctrl+Down"))},
                         [this] { FFileListView->NextImage(moNext, true); });
    actPrevFile = action("actPrevFile", QStringLiteral("Previous File"),
                         {QKeySequence(QStringLiteral("Ctrl+Left")), QKeySequence(QStringLiteral("Ctrl+Up"))},
                         [this] { FFileListView->NextImage(moPrevious, true); });
    actNextFolder = action("actNextFolder", QStringLiteral("Next Folder"), {},
                           [this] { FFileListView->NextImage(moNextFolder, false); });
    actPrevFolder = action("actPrevFolder", QStringLiteral("Previous Folder"), {},
                           [this] { FFileListView->NextImage(moPrevFolder, false); });
    // No handler through the helper: triggered carries the checked state, which SetFullScreen
    // needs.
    actFullScreen = action("actFullScreen", QStringLiteral("FullScreen Mode"), {QKeySequence(Qt::Key_F11)}, {});
    actFullScreen->setCheckable(true);
    // The window's own shortcut context ends when it hides: the full-screen window has F11 too.
    actFullScreen->setShortcutContext(Qt::ApplicationShortcut);
    connect(actFullScreen, &QAction::triggered, this, [this](bool on) { RunGuarded([&] { SetFullScreen(on); }); });
    actSlideshow = action("actSlideshow", QStringLiteral("&Slideshow Mode"), {}, {});
    actSlideshow->setCheckable(true);
    // Toggled, not triggered: when SetFullScreen(false) unchecks the action, actSlideshowExecute
    // runs too and stops the timer.
    connect(actSlideshow, &QAction::toggled, this, [this] { RunGuarded([this] { actSlideshowExecute(); }); });
    connect(actFit, &QAction::toggled, this, [this] { RunGuarded([this] { actFitExecute(); }); });
    const char* styles[] = {"Centered", "Tile", "Stretch"};
    // All three actions share the object name actWallpaper; the index 0 to 2 is cast to
    // TWallpaperStyle in that order.
    for (int style = 0; style < 3; ++style)
        actWallpaper[style] = action("actWallpaper", QString::fromLatin1(styles[style]), {}, [this, style] { SetWallpaperExecute(style); });

    if (QMenu* view = menuBar()->findChild<QMenu*>(QStringLiteral("mnuView"))) {
        // Everything goes before the menu's second entry, so it follows the first entry in the
        // order inserted; with fewer than two entries value(1) is null and the items are appended.
        QAction* before = view->actions().value(1);
        view->insertAction(before, actFullScreen);
        view->insertAction(before, actSlideshow);
        view->insertSeparator(before);
        view->insertAction(before, actNextFile);
        view->insertAction(before, actPrevFile);
        view->insertAction(before, actNextFolder);
        view->insertAction(before, actPrevFolder);
        view->insertSeparator(before);
        QMenu* wallpaper = new QMenu(QStringLiteral("Set &Wallpaper"), view);
        wallpaper->setObjectName(QStringLiteral("mnuWallpaper"));
        for (QAction* a : actWallpaper)
            wallpaper->addAction(a);
        view->insertMenu(before, wallpaper);
        view->insertSeparator(before);
        // States are also computed when the menu opens, besides after each preview.
        connect(view, &QMenu::aboutToShow, this, &TfrmSkarvo::UpdatePreviewActions);
    }
}

bool TfrmSkarvo::ListHasFiles() const
{
    const TImageListModel* model = FFileListView->Model();
    return (model->ShowsProject() || model->ShowsArchive()) && model->Count() > 0;
}

void TfrmSkarvo::UpdatePreviewActions()
{
    const bool full = IsFullScreen();
    // In full screen the stepping commands stay enabled even when ListHasFiles is false.
    const bool files = ListHasFiles() || full;
    for (QAction* a : {actNextFile, actPrevFile, actNextFolder, actPrevFolder})
        a->setEnabled(files);
    const TFileType type = FPreview->CurrentFileType();
    const bool viewable = type == ftImage || type == ftVideo || type == ftAudio;
    // Full screen can always be left, but entered only for a picture, video or audio file from a
    // project or archive list; the slideshow follows the same state.
    actFullScreen->setEnabled(full || (ListHasFiles() && viewable));
    actSlideshow->setEnabled(actFullScreen->isEnabled());
    const bool picture = ListHasFiles() && !FFileListView->SelectedRows().isEmpty() && type == ftImage;
    for (QAction* a : actWallpaper)
        a->setEnabled(picture);
}

void TfrmSkarvo::SetWallpaperExecute(int style)
{
    // Falls back to the primary screen, then to 1920 by 1080 when no screen is known; the size is
    // in device pixels, so 1280 by 720 at a ratio of 1.5 gives 1920 by 1080.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize size = shown ? shown->size() * shown->devicePixelRatio() : QSize(1920, 1080);
    SetWallpaper(FPreview->CurrentFile(), Settings.AppDataDir + QStringLiteral("Skarvo Wallpaper.bmp"), size,
                 TWallpaperStyle(style));
}

bool TfrmSkarvo::IsFullScreen() const
{
    // False until BuildPreview has created the full-screen window.
    return FFullScreen && FFullScreen->isVisible();
}

void TfrmSkarvo::SetFullScreen(bool on)
{
    // Nothing to show full screen after a failed preview.
    if (on == IsFullScreen() || (on && FPreview->CurrentFileType() == ftError)) {
        actFullScreen->setChecked(IsFullScreen());
        return;
    }
    actFullScreen->setChecked(on);
    // The drop basket is hidden in full screen and comes back on leaving only if its action is
    // checked.
    FDropBasket->setVisible(!on && actDropBasket->isChecked());
    auto* layout = static_cast<QVBoxLayout*>(pnlPreview->layout());
    FPreview->SetFullScreenLook(on);
    if (on) {
        // The preview leaves the main layout before it is borrowed and is added back with stretch
        // 1 on return, as BuildPreview first placed it.
        layout->removeWidget(FPreview);
        TPlayerPanel* player = FPreview->PlayerPanel();
        FFullScreen->Borrow(FPreview, FPreview->ScrollBox(), player->NavBar());
        // The screen's size first: without a window manager full-screen state alone sizes nothing.
        if (const QScreen* shown = screen())
            FFullScreen->setGeometry(shown->geometry());
        FFullScreen->showFullScreen();
        FFullScreen->activateWindow();
        hide();
        // A paused medium resumes on entering full screen.
        if (FPreview->PlayerShown() && player->Player()->Paused())
            player->btnPlayerStartOrPauseClick();
    } else {
        // Leaving full screen ends any slideshow, whose toggled handler stops the timer.
        actSlideshow->setChecked(false);
        FFullScreen->Return();
        FPreview->PlayerPanel()->DockNavBar();
        layout->addWidget(FPreview, 1);
        show();
        activateWindow();
        FFileListView->CurrentView()->setFocus();
        FFullScreen->hide();
    }
    // The favorite mark over the picture is shown only in full screen.
    FPreview->SetFavoriteIcon(on && FFileListView->FavoriteAction()->isChecked());
    FPreview->AdjustImagePosition();
    FPreview->PlayerPanel()->UpdateVideoWindow();
    // The picture is decoded again for the new size.
    FPreview->Reload();
}

void TfrmSkarvo::FinalizePreview()
{
    // The timer stops first so no tick steps the list after the preview has been emptied.
    FSlideshowTimer->stop();
    FFullScreen->hide();
    FPreview->ShowNothing();
    FinalizeArchives();
}

void TfrmSkarvo::actSlideshowExecute()
{
    if (!actSlideshow->isChecked()) {
        FSlideshowTimer->stop();
        return;
    }
    // Without an active item the slideshow begins at the first file.
    if (FFileListView->GetActiveListItem() < 0)
        FFileListView->NextImage(moFirst, false);
    // The pause is at least 1, so a setting of 0 or less still gives one SlideshowSecondMs between
    // steps.
    FSlideshowTimer->start(std::max(1, Settings.SlideshowPause) * SlideshowSecondMs);
    SetFullScreen(true);
}

void TfrmSkarvo::SlideshowTimerTimer()
{
    static const TMoveOrder orders[] = {moNext, moPrevious, moRandom};
    // SlideshowOrder 0 steps forward, 1 back and 2 at random; a value outside 0 to 2 takes the
    // nearer end, so 5 gives random.
    FFileListView->NextImage(orders[qBound(0, Settings.SlideshowOrder, 2)], false);
}

void TfrmSkarvo::actFitExecute()
{
    FPreview->SetShrink(actFit->isChecked());
}

void TfrmSkarvo::PreviewRow(int row)
{
    TImageListModel* model = FFileListView->Model();
    // A row that is not an image-list item clears the pane and the label instead of showing
    // anything.
    if (!model->IsImageListItem(row)) {
        panImgInfo->clear();
        FPreview->ShowNothing();
        UpdatePreviewActions();
        return;
    }
    FFileListView->CurrentView()->scrollTo(model->index(row, 0));
    if (model->ShowsArchive()) {
        QString path;
        try {
            // An archive entry is extracted first and shown from the extracted path, with its type
            // taken from that path.
            path = ExtractForPreview(model->Path(row));
        } catch (const Exception& e) {
            // A failed extraction shows its message in the pane but still fills the info label
            // from the row.
            FPreview->ShowErrorPanel(e.Message(), false);
            panImgInfo->setText(model->ImageInfoText(row));
            UpdatePreviewActions();
            return;
        }
        FPreview->ShowFile(path, GetFileType(path), false);
    } else
        FPreview->ShowFile(model->Path(row), model->FileType(row), model->Info(row).Fav && IsFullScreen());
    panImgInfo->setText(model->ImageInfoText(row));
    UpdatePreviewActions();
}
