#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QProgressDialog;
class QWidget;

enum TFileOperation { foCopy, foDelete, foMove, foRename };

// The option bits keep the values the file operations of other systems give them, so that
// stored option sets read the same everywhere.
enum TFileOperFlag : unsigned {
    flMultiDest = 0x1,          // Destination names one target per source
    flConfirmMouse = 0x2,       // kept for stored option sets; no meaning here
    flSilent = 0x4,             // no progress window
    flRenameOnCollision = 0x8,  // a copy or move onto an existing name takes a free name
    flNoConfirmation = 0x10,    // an existing target is replaced without asking
    flAllowUndo = 0x40,         // deletion goes to the Trash
    flFilesOnly = 0x80,         // folders among the sources are left alone
    flSimpleProgress = 0x100,   // the progress window shows no file names
    flNoConfirmMkDir = 0x200,   // missing destination folders are made without asking
    flNoErrorUI = 0x400,        // failures are only recorded, never shown
};
Q_DECLARE_FLAGS(TFileOperFlags, TFileOperFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileOperFlags)

// Copies, moves, renames or deletes a batch of files, as a file manager does.
//
// Sources are paths; Destination is one folder (every source keeps its name there) or, with
// flMultiDest, one target path per source. Copies are written to a temporary name beside the
// target and renamed over it only once complete, so a copy that fails or is cancelled leaves
// no half-written target, and the source is never touched. A move renames within one file
// system; across file systems it copies as above and removes the source only after the copy
// is complete. Deletion with flAllowUndo moves to the freedesktop Trash; without it the file
// is gone for good. A file that cannot be handled is recorded in Failures and the batch goes on.
//
// Execute runs modally: unless flSilent, a progress window owned by Owner (with a Cancel
// button) shows while it runs, and events are processed between blocks so it can be cancelled.
// Cancel from code does the same as the button.
//
// Thread: main thread only.
class TFileOperator : public QObject
{
    Q_OBJECT
public:
    struct TFailure
    {
        QString Path;
        QString Reason;
    };

    explicit TFileOperator(QObject* parent = nullptr);
    ~TFileOperator() override;

    const QStringList& Source() const { return FSource; }
    void SetSource(const QStringList& value) { FSource = value; }
    const QStringList& Destination() const { return FDestination; }
    void SetDestination(const QStringList& value) { FDestination = value; }
    TFileOperation Operation() const { return FOperation; }
    void SetOperation(TFileOperation value) { FOperation = value; }
    TFileOperFlags Options() const { return FOptions; }
    void SetOptions(TFileOperFlags value) { FOptions = value; }
    // Title of the progress window; empty for the operation's own.
    const QString& ProgressTitle() const { return FProgressTitle; }
    void SetProgressTitle(const QString& value) { FProgressTitle = value; }
    QWidget* Owner() const { return FOwner; }
    void SetOwner(QWidget* value) { FOwner = value; }

    // True when every source was handled and nothing was cancelled.
    bool Execute();
    // Stops the batch at the next block; what is under way is undone.
    void Cancel() { FCancelRequested = true; }
    // The user (or Cancel) stopped the last Execute before its end.
    bool Aborted() const { return FAborted; }
    // The sources of the last Execute that could not be handled, with the reason.
    const QList<TFailure>& Failures() const { return FFailures; }
    // The sources of the last Execute that were handled (for copies: their new paths are in Targets).
    const QStringList& Done() const { return FDone; }
    const QStringList& Targets() const { return FTargets; }

    // Size of the blocks a copy reads and writes; tests make it small.
    qint64 BlockSize = 1 << 20;

Q_SIGNALS:
    // Bytes handled of the batch so far (deletions count one per file).
    void Progress(qint64 done, qint64 total);

private:
    void DeleteOne(const QString& path);
    void TransferOne(const QString& path, const QString& target);
    // Copies into a temporary file beside target and renames it over target when complete.
    // False (with the reason) when it failed or was cancelled; nothing is left behind then.
    bool CopyFile(const QString& path, const QString& target, QString& reason);
    // The target of source i, or empty when the user declined.
    QString TargetFor(int i, QString& reason);
    bool Ask(const QString& text);
    void Step(qint64 bytes);
    void Fail(const QString& path, const QString& reason) { FFailures.append({path, reason}); }

    TFileOperation FOperation = foCopy;
    TFileOperFlags FOptions = TFileOperFlags(flAllowUndo) | flNoConfirmMkDir;
    QString FProgressTitle;
    QStringList FSource;
    QStringList FDestination;
    QPointer<QWidget> FOwner;
    bool FAborted = false;
    bool FCancelRequested = false;
    QList<TFailure> FFailures;
    QStringList FDone;
    QStringList FTargets;
    qint64 FTotal = 0;
    qint64 FHandled = 0;
    QProgressDialog* FProgress = nullptr;
};
