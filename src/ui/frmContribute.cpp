/*
 * Lets the user send a project to the project repository through a web form shown in a dialog. The
 * constructor gathers the project's statistics and, on a 100 ms timer, loads the repository's
 * contribute page. Each successful load runs FillForm, which fills in the title, hooks the page
 * buttons and regenerates the thumbnails. Clicks on the page come back through ElementClicked and
 * go to submitting, closing, remaking all thumbnails or filling one preview slot. Thumbnails are
 * JPEG temporary files listed in FThumbList; they are posted when a loaded page names an upload
 * address and deleted with the form.
 */
#include "ui/frmContribute.h"

#include "browser/ExternalBrowser.h"
#include "browser/FormPage.h"
#include "core/FileUtils.h"
#include "core/ProgramSettings.h"
#include "crawl/ProjectStatistics.h"
#include "download/MimeTypes.h"
#include "download/MultipartForm.h"
#include "project/Project.h"
#include "project/ProjectExport.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "viewer/ThumbCache.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

namespace {

// Preview slot ids are this prefix followed by a 1-based slot number, so preview_image_3 maps to
// FThumbList[2].
const QString kPreviewPrefix = QStringLiteral("preview_image_");
constexpr int kDefaultFormWidth = 800;
constexpr int kDefaultFormHeight = 600;
// The box of a slot whose element has no size yet.
constexpr int kDefaultThumbSide = 100;

bool IsPictureOrVideo(const QString& fileName)
{
    const QString type = MimeTypes().Get(fileName);
    return type.startsWith(u"image/") || type.startsWith(u"video/");
}

} // namespace

QString ContributePageUrl()
{
    // With no repository set the address is empty; otherwise a trailing slash is ensured, so repo
    // and repo/ both give repo/contribute/.
    if (Settings.RepositoryUrl.isEmpty())
        return {};
    QString base = Settings.RepositoryUrl;
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + QStringLiteral("contribute/");
}

qint32 ContributeProject(TVQProject* project, const TProjectTree* tree, const TProjectNode* node, QWidget* owner)
{
    TfrmContribute form(project, tree, node, owner);
    form.exec();
    // Read after the dialog has closed: it reflects the last loaded page that carried prj_id,
    // where a non-numeric value gives -1.
    return form.ProjectId();
}

TfrmContribute::TfrmContribute(TVQProject* project, const TProjectTree* tree, const TProjectNode* node, QWidget* parent)
    : TSKForm(parent), FProject(project), FTree(tree), FNode(node)
{
    setObjectName(QStringLiteral("frmContribute"));
    setWindowTitle(QStringLiteral("Contribute Project"));

    FPage = new TSKFormPage(this);
    WB = new QWebEngineView(this);
    WB->setObjectName(QStringLiteral("WB"));
    WB->setPage(FPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WB);
    resize(438, 392);

    const TProjectInfo info = GetProjectInfo(*FProject);
    // FSaveImgCount keeps the project's image count so that GenerateThumbnails can restore
    // FImgCount, which GenerateThumbnail lowers for each missing file.
    FSaveImgCount = info.ImageCount;
    FAvgW = info.AvgWidth;
    FAvgH = info.AvgHeight;
    FFileTypes = info.FileTypes;
    FFavs = info.Favorites;

    // New windows stay out of the dialog: their page opens in the user's own browser.
    connect(FPage, &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest& request) { OpenUrlInExternalBrowser(request.requestedUrl().toString()); });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            RunGuarded([this] { FillForm(); });
    });
    connect(FPage, &TSKFormPage::ElementClicked, this, [this](const QString& id, int width, int height) {
        RunGuarded([&] {
            // btn_submit, btn_close and btn_remake are hooked by FillForm and the preview slots by
            // GenerateThumbnails; the element's size matters only for thumbnails.
            if (id == u"btn_submit")
                SubmitForm();
            else if (id == u"btn_close")
                CloseWindow();
            else if (id == u"btn_remake")
                GenerateThumbnails();
            else if (id.startsWith(kPreviewPrefix))
                GenerateThumbnail(id, width, height);
        });
    });

    tmStart = new QTimer(this);
    tmStart->setObjectName(QStringLiteral("tmStart"));
    // The timer stops itself on its first tick, so the page is loaded once, 100 ms after
    // construction.
    tmStart->setInterval(100);
    connect(tmStart, &QTimer::timeout, this, [this] {
        tmStart->stop();
        FPage->load(QUrl(ContributePageUrl()));
    });
    tmStart->start();
}

TfrmContribute::~TfrmContribute()
{
    DeletePreviewImage();
    // The view goes before its page, which it does not own.
    delete WB;
}

void TfrmContribute::showEvent(QShowEvent* event)
{
    TSKForm::showEvent(event);
    if (parentWidget())
        move(parentWidget()->window()->frameGeometry().center() - rect().center());
}

void TfrmContribute::FillForm()
{
    if (!FPage->title().isEmpty())
        setWindowTitle(FPage->title());
    FPage->SetValues({{QStringLiteral("prj_title"), FProject->Title()}});
    FPage->AttachClick({QStringLiteral("btn_submit"), QStringLiteral("btn_close"), QStringLiteral("btn_remake")});
    FPage->Click(QStringLiteral("btn_remake"));

    // Takes and clears the flag in one step, so only the first load after SubmitForm counts as the
    // repository's answer.
    const bool answer = std::exchange(FSubmitted, false);
    FPage->ReadValues({QStringLiteral("prj_id"), QStringLiteral("upload_images_url"), QStringLiteral("form_width"),
                       QStringLiteral("form_height")},
                      [this, answer](const QJsonValue& result) {
                          RunGuarded([&] {
                              const QJsonObject values = result.toObject();
                              if (values.contains(u"prj_id")) {
                                  bool number = false;
                                  const qint32 id = values.value(u"prj_id").toString().trimmed().toInt(&number);
                                  // A prj_id that does not parse as a number, an empty one for
                                  // instance, sets -1.
                                  FProjectId = number ? id : -1;
                              }
                              ApplyFormSize(values.value(u"form_width").toString(), values.value(u"form_height").toString());
                              // An upload address posts all current thumbnails. Without one, an
                              // answer that names a project while thumbnails exist is reported,
                              // since they were not sent.
                              if (values.contains(u"upload_images_url")) {
                                  FUploadUrl = values.value(u"upload_images_url").toString();
                                  UploadImages();
                              } else if (answer && values.contains(u"prj_id")
                                         && std::any_of(FThumbList.cbegin(), FThumbList.cend(),
                                                        [](const QString& thumb) { return !thumb.isEmpty(); })) {
                                  ShowError(QStringLiteral("The project repository accepted the project but did not "
                                                           "say where to send its thumbnails, so they were not sent."));
                              }
                          });
                      });
}

void TfrmContribute::ApplyFormSize(const QString& width, const QString& height)
{
    bool ok = false;
    int w = width.toInt(&ok);
    // Missing, non-numeric, zero or negative sizes fall back to 800 by 600, so "1024" and "abc"
    // give 1024 by 600.
    if (!ok || w <= 0)
        w = kDefaultFormWidth;
    int h = height.toInt(&ok);
    if (!ok || h <= 0)
        h = kDefaultFormHeight;
    const QPoint centre = geometry().center();
    resize(w, h);
    QRect placed = geometry();
    placed.moveCenter(centre);
    // move() places the frame while geometry() is the client area, so the frame offset is
    // subtracted to keep the client centre where it was before the resize.
    move(placed.topLeft() - (geometry().topLeft() - pos()));
}

void TfrmContribute::SubmitForm()
{
    FPage->ReadValues({QStringLiteral("prj_title"), QStringLiteral("prj_id_cat"), QStringLiteral("prj_descr")},
                      [this](const QJsonValue& result) {
                          RunGuarded([&] {
                              const QJsonObject values = result.toObject();
                              const auto refuse = [this](const QString& field, const QString& message) {
                                  ShowError(message);
                                  FPage->Focus(field);
                              };
                              bool number = false;
                              const int category = values.value(u"prj_id_cat").toString().trimmed().toInt(&number);
                              // Checked in the order title, category, description. The first
                              // failure shows its message, focuses that field and stops the
                              // submission; lengths are counted after trimming.
                              if (values.value(u"prj_title").toString().trimmed().size() < 5)
                                  return refuse(QStringLiteral("prj_title"), QStringLiteral("Please fill in the project title."));
                              if (!number || category == 0)
                                  return refuse(QStringLiteral("prj_id_cat"), QStringLiteral("Please select category."));
                              if (values.value(u"prj_descr").toString().trimmed().size() < 15)
                                  return refuse(QStringLiteral("prj_descr"),
                                                QStringLiteral("Please fill in the project description."));

                              const int count = FProject->FileList().Count();
                              // Average width times height, with a zero area replaced by 77;
                              // prj_md5 gets this times the file count, so 640 by 480 with 10
                              // files gives 3072000.
                              qint64 area = qint64(FAvgW.toInt()) * FAvgH.toInt();
                              if (area == 0)
                                  area = 77;
                              // prj_total_size is whole mebibytes, rounded down by integer
                              // division, so 5,000,000 bytes gives 4.
                              FPage->SetValues({
                                  {QStringLiteral("prj_content"), GetProjectContent()},
                                  {QStringLiteral("prj_md5"), QString::number(area * count)},
                                  {QStringLiteral("prj_file_types"), FFileTypes},
                                  {QStringLiteral("prj_file_count"), QString::number(count)},
                                  {QStringLiteral("prj_avg_width"), FAvgW},
                                  {QStringLiteral("prj_avg_height"), FAvgH},
                                  {QStringLiteral("prj_total_size"), QString::number(FProject->TotalFileSize() / 1048576)},
                              });
                              // Set before submitting so that the next page load is treated as the
                              // repository's answer in FillForm.
                              FSubmitted = true;
                              FPage->SubmitForm(QStringLiteral("submit_form"));
                          });
                      });
}

void TfrmContribute::CloseWindow()
{
    accept();
}

void TfrmContribute::GenerateThumbnails()
{
    FUsed = QBitArray(FProject->FileList().Count());
    FImgCount = FSaveImgCount;
    FPage->ReadImages(kPreviewPrefix, [this](const QJsonValue& result) {
        const QJsonArray images = result.toArray();
        // Only as many slots are filled as the page shows and the project has images; 6 slots and
        // 4 images give n = 4.
        const int n = std::min(int(images.size()), FImgCount);
        while (FThumbList.size() > n)
            QFile::remove(FThumbList.takeLast());
        while (FThumbList.size() < n)
            FThumbList << QString();
        QStringList slotIds;
        for (int i = 0; i < n; ++i)
            slotIds << images.at(i).toObject().value(u"id").toString();
        FPage->AttachClick(slotIds);
        // Each click comes back through ElementClicked, so GenerateThumbnail fills the slot at the
        // element's own size.
        for (const QString& slot : std::as_const(slotIds))
            FPage->Click(slot);
    });
}

int TfrmContribute::PickFile()
{
    const TFileList& files = FProject->FileList();
    for (;;) {
        int index = -1;
        // While favorites remain, the lowest-numbered unused favorite is taken. FFavs drops on
        // every such try, even when no unused favorite is left.
        if (FFavs > 0) {
            --FFavs;
            for (int i = 0; i < files.Count() && index < 0; ++i)
                if (files.IsFav(i) && !FUsed.testBit(i))
                    index = i;
        }
        if (index < 0) {
            // At random among the files not used yet, so that every pick is a new one.
            int skip = int(FUsed.size() - FUsed.count(true));
            if (skip == 0)
                return -1;
            // skip becomes a random position among the unused files, and the walk stops on that
            // unused bit. With bits 0 and 2 used out of 5, skip 1 selects file 3.
            skip = int(QRandomGenerator::global()->bounded(quint32(skip)));
            for (int i = 0; index < 0; ++i)
                if (!FUsed.testBit(i) && skip-- == 0)
                    index = i;
        }
        FUsed.setBit(index);
        // A file is marked used even when it is not a picture or video, so it is never tried twice
        // and the loop ends once every file is used.
        if (IsPictureOrVideo(files.Strings(index)))
            return index;
    }
}

void TfrmContribute::GenerateThumbnail(const QString& id, int width, int height)
{
    bool number = false;
    const int slot = id.mid(kPreviewPrefix.size()).toInt(&number);
    // Ignores ids without a number and slots out of range, such as preview_image_0 or a slot above
    // FImgCount.
    if (!number || slot < 1 || slot > FImgCount || slot > FThumbList.size())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // The side only grows: the largest of width, height and the earlier side wins, and 100 is used
    // only while all are zero. A 120 by 80 slot followed by a 90 by 90 one gives both 120.
    const int side = std::max({width, height, FMaxSize}) > 0 ? std::max({width, height, FMaxSize}) : kDefaultThumbSide;
    FMaxSize = side;

    const TFileList& files = FProject->FileList();
    QImage thumb;
    QString file;
    // Files whose thumbnail comes out null are passed over for the next pick; running out of files
    // leaves the slot as it was.
    while (thumb.isNull()) {
        const int index = PickFile();
        if (index < 0)
            return;
        file = files.Strings(index);
        if (!QFileInfo::exists(file)) {
            // The slot stays empty: fewer are filled when files have gone.
            --FImgCount;
            return;
        }
        thumb = TThumbCache::MakeThumbnail(file, side, side);
    }

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    if (!writer.write(thumb))
        return;
    // In the user's own temporary folder, under a name nobody can take first.
    const QString dir = UserTempDir() + QStringLiteral("Skarvo/");
    ForceDirectories(dir);
    // The X's become random characters for a unique name; with auto-removal off the file lasts
    // until its slot is replaced or DeletePreviewImage runs.
    QTemporaryFile saved(dir + QStringLiteral("XXXXXXXXXXXXXXXX.jpg"));
    saved.setAutoRemove(false);
    // A failed open or short write deletes the file and leaves the slot's previous thumbnail in
    // place.
    if (!saved.open() || saved.write(jpeg) != jpeg.size()) {
        saved.remove();
        return;
    }
    saved.close();

    FPage->SetImage(id, QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()), thumb.width(),
                    thumb.height(), QFileInfo(file).fileName());
    // Replacing a slot deletes its previous temporary file first, so each slot owns at most one
    // file.
    if (!FThumbList[slot - 1].isEmpty())
        QFile::remove(FThumbList[slot - 1]);
    FThumbList[slot - 1] = saved.fileName();
}

void TfrmContribute::UploadImages()
{
    QStringList fileNames;
    QStringList filePaths;
    // Empty slots are skipped; every file goes under the same field name thumbs[] next to prj_id.
    for (const QString& thumb : std::as_const(FThumbList))
        if (!thumb.isEmpty()) {
            fileNames << QStringLiteral("thumbs[]");
            filePaths << thumb;
        }
    const QByteArray body
        = MultipartFormBody({QStringLiteral("prj_id")}, {QString::number(FProjectId)}, fileNames, filePaths);
    // A relative upload address is resolved against the page's current address.
    FPage->PostBody(FPage->url().resolved(QUrl(FUploadUrl)), body, MultipartContentType());
}

QString TfrmContribute::GetProjectContent()
{
    return CrLfText(ExportProject(FTree, FNode, *FProject)).trimmed();
}

void TfrmContribute::DeletePreviewImage()
{
    for (const QString& thumb : std::as_const(FThumbList))
        if (!thumb.isEmpty())
            QFile::remove(thumb);
    FThumbList.clear();
}
