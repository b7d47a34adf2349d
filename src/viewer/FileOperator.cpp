/*
 * Carries out a batch file operation. Execute clears the last run's results, totals the work
 * (bytes for transfers, one per deletion), opens an optional modal progress dialog and walks the
 * sources in order. Deletions go to DeleteOne; every other source first gets a target from
 * TargetFor, which may ask the user, make folders or pick a free name, and TransferOne then
 * renames it or falls back to CopyFile. Step is the one place progress advances: it feeds both the
 * Progress signal and the dialog, and runs events so Cancel can set FCancelRequested, which the
 * loop and CopyFile check.
 */
#include "viewer/FileOperator.h"

#include "download/DownloadItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScopeGuard>

#include <cerrno>
#include <memory>
#include <cstdio>
#include <cstring>

namespace {

// foDelete, and any value outside the enum, fall through to the deleting title.
QString DefaultTitle(TFileOperation operation)
{
    switch (operation) {
    case foCopy:
        return QStringLiteral("Copying...");
    case foMove:
        return QStringLiteral("Moving...");
    case foRename:
        return QStringLiteral("Renaming...");
    case foDelete:
        break;
    }
    return QStringLiteral("Deleting...");
}

} // namespace

TFileOperator::TFileOperator(QObject* parent) : QObject(parent) {}

TFileOperator::~TFileOperator() = default;

bool TFileOperator::Execute()
{
    // Each call starts from empty results, so Failures, Done and Targets describe this call only.
    FAborted = false;
    FCancelRequested = false;
    FFailures.clear();
    FDone.clear();
    FTargets.clear();
    FHandled = 0;
    FTotal = 0;
    // E.g. copying files of 4 MB and 8 MB gives FTotal 12582912; deleting the same two gives 2.
    for (const QString& path : FSource)
        FTotal += FOperation == foDelete ? 1 : QFileInfo(path).size();

    std::unique_ptr<QProgressDialog> progress;
    if (!(FOptions & flSilent)) {
        progress = std::make_unique<QProgressDialog>(FOwner);
        progress->setObjectName(QStringLiteral("dlgFileProgress"));
        progress->setWindowTitle(FProgressTitle.isEmpty() ? DefaultTitle(FOperation) : FProgressTitle);
        progress->setWindowModality(Qt::ApplicationModal);
        // The dialog counts thousandths of FTotal (see Step), so the range is fixed whatever the
        // batch size; with auto reset and close off, reaching the maximum does not hide it while
        // sources remain.
        progress->setRange(0, 1000);
        progress->setMinimumDuration(400);
        progress->setAutoReset(false);
        progress->setAutoClose(false);
        connect(progress.get(), &QProgressDialog::canceled, this, &TFileOperator::Cancel);
        FProgress = progress.get();
    }
    // Declared after the dialog, so it runs first on return and clears FProgress before the dialog
    // is destroyed.
    const auto done = qScopeGuard([this] { FProgress = nullptr; });

    for (int i = 0; i < FSource.size(); ++i) {
        if (FCancelRequested)
            break;
        const QString& path = FSource[i];
        if (FProgress && !(FOptions & flSimpleProgress))
            FProgress->setLabelText(QFileInfo(path).fileName());
        if ((FOptions & flFilesOnly) && QFileInfo(path).isDir())
            continue;
        if (FOperation == foDelete) {
            DeleteOne(path);
            Step(1);
            continue;
        }
        QString reason;
        const QString target = TargetFor(i, reason);
        // An empty target with no reason means the user declined a question: the source is skipped
        // without being recorded as a failure.
        if (target.isEmpty()) {
            if (!reason.isEmpty())
                Fail(path, reason);
            continue;
        }
        TransferOne(path, target);
    }
    // Skipped and declined sources leave no failure, so the result is true whenever none failed
    // and nothing was cancelled.
    FAborted = FCancelRequested;
    if (!FFailures.isEmpty() && !(FOptions & flNoErrorUI)) {
        QStringList lines;
        for (const TFailure& f : FFailures)
            lines << QStringLiteral("%1: %2").arg(f.Path, f.Reason);
        QMessageBox::warning(FOwner, QStringLiteral("Error"), lines.join(u'\n'));
    }
    return FFailures.isEmpty() && !FAborted;
}

void TFileOperator::Step(qint64 bytes)
{
    FHandled += bytes;
    Q_EMIT Progress(FHandled, FTotal);
    if (FProgress)
        FProgress->setValue(FTotal > 0 ? int(FHandled * 1000 / FTotal) : 0);
    // The Cancel button (and whatever the owner runs meanwhile) needs the event loop.
    if (FProgress)
        QCoreApplication::processEvents();
}

bool TFileOperator::Ask(const QString& text)
{
    return QMessageBox::question(FOwner, QStringLiteral("Confirmation"), text) == QMessageBox::Yes;
}

void TFileOperator::DeleteOne(const QString& path)
{
    const QFileInfo info(path);
    // A dangling link reports exists() false but isSymLink() true, so it is still removed rather
    // than counted as gone.
    if (!info.exists() && !info.isSymLink()) {
        // Gone already: what the caller wanted is true.
        FDone << path;
        return;
    }
    if (FOptions & flAllowUndo) {
        if (QFile::moveToTrash(path))
            FDone << path;
        else
            Fail(path, QStringLiteral("The file could not be moved to the Trash."));
        return;
    }
    // A link to a folder is not recursed into; QFile::remove below removes the link itself.
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            FDone << path;
        else
            Fail(path, QStringLiteral("The folder could not be removed."));
        return;
    }
    QFile file(path);
    if (file.remove())
        FDone << path;
    else
        Fail(path, file.errorString());
}

QString TFileOperator::TargetFor(int i, QString& reason)
{
    QString target;
    if (FOptions & flMultiDest) {
        // value(i) gives an empty string when Destination is shorter than Source, which ends in
        // "No destination.".
        target = FDestination.value(i);
    } else {
        const QString folder = FDestination.value(0);
        // E.g. folder "/tmp/out" and source "/a/b.jpg" give "/tmp/out/b.jpg".
        target = folder.isEmpty() ? QString() : QDir(folder).filePath(QFileInfo(FSource[i]).fileName());
    }
    if (target.isEmpty()) {
        reason = QStringLiteral("No destination.");
        return {};
    }
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!(FOptions & flNoConfirmMkDir)
            && !Ask(QStringLiteral("The folder \"%1\" does not exist.\nDo you want to create it?").arg(folder)))
            return {};
        if (!QDir().mkpath(folder)) {
            reason = QStringLiteral("The folder \"%1\" could not be made.").arg(folder);
            return {};
        }
    }
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(FSource[i]).absoluteFilePath()) {
        // Onto itself: a copy needs a new name, anything else has nothing to do.
        if (FOperation != foCopy || !(FOptions & flRenameOnCollision)) {
            reason = QStringLiteral("The source and the target are the same file.");
            return {};
        }
    }
    if (QFileInfo::exists(target)) {
        // A copy onto itself also reaches here, since its target exists, and so gets a free name.
        if (FOptions & flRenameOnCollision)
            return MakeFreeFileName(target, " (%d)");
        if (!(FOptions & flNoConfirmation)
            && !Ask(QStringLiteral("The file \"%1\" already exists.\nDo you want to replace it?").arg(target)))
            return {};
        if (QFileInfo(target).isDir()) {
            reason = QStringLiteral("A folder of that name exists at the target.");
            return {};
        }
    }
    return target;
}

void TFileOperator::TransferOne(const QString& path, const QString& target)
{
    QString reason;
    // foMove and foRename both take this path; only foCopy goes straight to CopyFile.
    if (FOperation != foCopy) {
        // Within one file system a rename moves the file whole, or not at all.
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(target);
        if (std::rename(from.constData(), to.constData()) == 0) {
            FDone << path;
            FTargets << target;
            // A rename has no blocks to report, so the whole size is counted once afterwards.
            Step(QFileInfo(target).size());
            return;
        }
        // errno is read straight after rename, before another call can change it; EXDEV (different
        // file systems) falls through to copy and remove.
        if (errno != EXDEV) {
            Fail(path, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
    }
    if (!CopyFile(path, target, reason)) {
        // A cancelled copy gives no reason, so it is not a failure; Execute reports it through
        // Aborted.
        if (!reason.isEmpty())
            Fail(path, reason);
        return;
    }
    if (FOperation != foCopy && !QFile::remove(path)) {
        // The copy is complete: the file now exists twice rather than not at all.
        Fail(path, QStringLiteral("The file was copied, but the original could not be removed."));
        return;
    }
    FDone << path;
    FTargets << target;
}

bool TFileOperator::CopyFile(const QString& path, const QString& target, QString& reason)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        reason = out.errorString();
        return false;
    }
    QByteArray block;
    while (!in.atEnd()) {
        block = in.read(BlockSize);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) {
            reason = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (out.write(block) != block.size()) {
            reason = out.errorString();
            out.cancelWriting();
            return false;
        }
        Step(block.size());
        // Checked after Step, because Step is where events run and the Cancel button can be
        // pressed.
        if (FCancelRequested) {
            out.cancelWriting();
            return false;
        }
    }
    // The copy keeps the original's time and access rights, as file managers do.
    out.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime);
    out.setPermissions(in.permissions());
    // commit is what puts the finished file in place of target; until then target is untouched.
    if (!out.commit()) {
        reason = out.errorString();
        return false;
    }
    return true;
}
