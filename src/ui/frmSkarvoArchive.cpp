// The main window's archive viewing: an archive a project downloaded opens as a temporary node
// under the project; its entries are listed like files and extracted one at a time for preview.
#include "ui/frmSkarvo.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "project/ProjectTree.h"
#include "ui/MessageBoxes.h"
#include "ui/ProjectTreeView.h"
#include "viewer/ArchiveExtractor.h"
#include "viewer/FileListView.h"
#include "viewer/ImageListModel.h"
#include "viewer/PreviewPane.h"

#include <QDir>
#include <QFileInfo>

bool TfrmSkarvo::IsArchiveFileName(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == QLatin1String("zip") || ext == QLatin1String("rar") || ext == QLatin1String("7z");
}

void TfrmSkarvo::InitArchives()
{
    FArchiveExtractor = std::make_unique<TArchiveExtractor>();
    // Private to the user: extracted entries may be anything a website served.
    FArchiveExtractor->SetTempDir(UserTempDir() + QStringLiteral("Skarvo/"));
}

void TfrmSkarvo::FinalizeArchives()
{
    CloseArchiveNode();
    if (FArchiveExtractor)
        QDir(FArchiveExtractor->TempDir()).removeRecursively();
}

void TfrmSkarvo::OpenArchiveFile(const QString& fileName)
{
    if (!FArchiveExtractor->OpenArchive(fileName)) {
        ShowError(QStringLiteral("Cannot open archive file"));
        return;
    }
    TProjectNode* project = tvProjects->SelectedNode();
    if (!project || !project->IsProject())
        return;
    TProjectNode* node = FTree->AddNode(project, nkArchive, QFileInfo(fileName).fileName(), 0);
    FTree->SetExpanded(project, true);
    FTree->Sort(project, smOneNode);
    FSaveArchiveSelection.clear();
    FSaveCurrentFile.clear();
    // Selected before it is remembered, so that its own selection does not remove it.
    tvProjects->SelectNode(node);
    FNodeToDelete = node;
}

void TfrmSkarvo::CloseArchiveNode()
{
    TProjectNode* node = FNodeToDelete;
    if (!node)
        return;
    FNodeToDelete = nullptr;
    FSaveArchiveSelection.clear();
    FSaveCurrentFile.clear();
    FArchiveExtractor->DeleteExtractedFiles();
    FExtractedTempFiles = 0;
    FTree->RemoveNode(node);
}

void TfrmSkarvo::ShowArchiveNode()
{
    FFileListView->ShowArchive(FArchiveExtractor->FileList());
}

QString TfrmSkarvo::ExtractForPreview(const QString& entryName)
{
    if (entryName == FSaveArchiveSelection && !FSaveCurrentFile.isEmpty())
        return FSaveCurrentFile;
    // Previews pile up while the user looks through a large archive: every 20 the folder is
    // emptied.
    if (FExtractedTempFiles > 19) {
        FArchiveExtractor->DeleteExtractedFiles();
        QDir(FArchiveExtractor->TempDir()).removeRecursively();
        FExtractedTempFiles = 0;
    }
    FSaveArchiveSelection = entryName;
    FSaveCurrentFile = FArchiveExtractor->ExtractFile(entryName);
    if (FSaveCurrentFile.isEmpty()) {
        FSaveArchiveSelection.clear();
        const QString reason = FArchiveExtractor->ErrorMsg();
        throw Exception(reason.isEmpty() ? QStringLiteral("Cannot extract file")
                                         : QStringLiteral("Cannot extract file") + u'\n' + reason);
    }
    ++FExtractedTempFiles;
    return FSaveCurrentFile;
}
