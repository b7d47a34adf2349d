#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// The program's cookie store for downloads: raw Set-Cookie values are stored per URL and
// looked up per URL by the rules of RFC 6265 (domain, path, expiry and Secure matching;
// Domain attributes naming a public suffix are refused). HttpOnly cookies are kept; a lookup
// says whether it wants them.
//
// Persistence: cookies that outlive the session are written by Save to a file in the data
// folder (Netscape cookie-file format, owner-only permissions, each cookie after a comment
// line with the time it was set) and read back when the jar is made. Session cookies live in
// memory only. Several processes share the file (the desktop program and any number of
// skarvo-cli runs): Save merges with it under a lock file, so none loses another's cookies.
//
// Thread: every member may be called from any thread (download workers store and look up
// concurrently); one lock guards the store.
class TCookieJar
{
public:
    // Reads the file when it exists. An empty name keeps the jar in memory only.
    // Throws Exception "Error reading cookie file %s" when the file exists but cannot be read.
    explicit TCookieJar(const QString& fileName = {});

    // "cookies.txt" in the program's data folder.
    static QString DefaultFileName();

    // Stores the cookies that responses from the URL set, in the order received.
    void SetCookies(const QString& url, const QStringList& setCookieValues);

    // The Cookie header value for a request to the URL ("a=1; b=2"), or empty.
    QString Cookies(const QString& url, bool includeHttpOnly = true) const;

    // When cookies changed since the last write: reads the file again under its lock file
    // (file name + ".lock") and writes the merge. Of two versions of a cookie the one set last
    // wins; a cookie set or removed here wins over an older one in the file; cookies that other
    // processes saved become this jar's too, and persistent cookies the file no longer holds
    // (removed elsewhere) are dropped unless set here since. Throws Exception when the lock
    // cannot be had within LockWaitMs or the file cannot be read or written.
    void Save();

    // How long Save waits for another process's save to end.
    int LockWaitMs = 10000;

private:
    struct TCookie
    {
        QString Name;
        QString Value;
        QString Domain; // lower case, without a leading "."
        QString Path;
        QDateTime Expires; // invalid for a session cookie
        bool HostOnly = true;
        bool Secure = false;
        bool HttpOnly = false;
        qint64 Serial = 0; // creation order
        qint64 SetAt = 0;  // when it was set, in ms since the epoch (0: not known)
        bool Changed = false; // set or removed here since the file was last read or written
    };

    void Store(const QString& host, const QString& path, const QString& setCookie, const QDateTime& now);
    QList<TCookie> ReadFile() const;
    void Merge(const QList<TCookie>& stored);
    QByteArray FileText() const;

    QString FFileName;
    mutable QMutex FLock;
    QList<TCookie> FCookies;
    qint64 FNextSerial = 0;
    bool FDirty = false;
};

// Two Cookie header values as one: every pair of the first, then the pairs of the second
// whose names the first does not have ("a=1; b=2").
QString MergeCookieHeaders(const QString& first, const QString& second);
