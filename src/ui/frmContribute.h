#pragma once

#include "ui/SKForm.h"

#include <QBitArray>
#include <QDialog>
#include <QStringList>

class QTimer;
class QWebEngineView;
class TProjectNode;
class TProjectTree;
class TSKFormPage;
class TVQProject;

// The contribution page of the project repository ("RepositoryUrl" + "contribute/").
QString ContributePageUrl();

// "Contribute Project": the repository's contribution page in a browser. The program fills in
// the project's title, puts thumbnails of its pictures into the page's preview slots
// ("preview_image_1", ...; clicking one shows another picture), checks the user's input when
// "btn_submit" is clicked, adds the statistics and the exported project and submits the form.
// An answer page that holds "prj_id" names the project's repository identifier; one that also
// holds "upload_images_url" gets the thumbnails posted there. "btn_close" closes the dialog.
//
// Thumbnails are JPEG files in the user's private temporary folder, removed when replaced and
// with the dialog; the page shows them as data addresses, since a web page may not read files.
//
// Thread: main thread only.
class TfrmContribute : public TSKForm<QDialog>
{
    Q_OBJECT

public:
    TfrmContribute(TVQProject* project, const TProjectTree* tree, const TProjectNode* node, QWidget* parent = nullptr);
    ~TfrmContribute() override;

    // The identifier the repository gave the project: 0 until a page named it, -1 when the
    // page's value was no number.
    qint32 ProjectId() const { return FProjectId; }
    // The thumbnail file of each preview slot ("" for a slot still empty).
    const QStringList& ThumbList() const { return FThumbList; }

    TSKFormPage* Page() const { return FPage; }
    QWebEngineView* WB;
    QTimer* tmStart;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TVQProject* FProject;
    const TProjectTree* FTree;
    const TProjectNode* FNode;
    TSKFormPage* FPage;
    qint32 FProjectId = 0;
    QStringList FThumbList;
    QString FUploadUrl;
    QBitArray FUsed;
    int FSaveImgCount = 0;
    int FImgCount = 0;
    QString FAvgW;
    QString FAvgH;
    QString FFileTypes;
    int FMaxSize = 0;
    int FFavs = 0;
    // The form went to the repository; the next page is its answer.
    bool FSubmitted = false;

    void FillForm();
    void ApplyFormSize(const QString& width, const QString& height);
    void SubmitForm();
    void CloseWindow();
    void GenerateThumbnails();
    void GenerateThumbnail(const QString& id, int width, int height);
    // A project file not shown yet that is a picture or a video, or -1 when none is left.
    int PickFile();
    void UploadImages();
    QString GetProjectContent();
    void DeletePreviewImage();
};

// Shows the dialog for the project (node: its node in the tree, for the export) and returns the
// identifier the repository gave it, or 0 when it gave none.
qint32 ContributeProject(TVQProject* project, const TProjectTree* tree, const TProjectNode* node, QWidget* owner);
