#pragma once

#include "project/MultiStringList.h"

#include <QHash>
#include <QString>

// Where site passwords are kept when the desktop offers a keyring. Reads and writes block until
// the keyring answers; a failed call returns false and leaves the caller to its own store.
class TPasswordVault
{
public:
    virtual ~TPasswordVault() = default;
    virtual bool Read(const QString& site, QString& password) = 0;
    virtual bool Write(const QString& site, const QString& password) = 0;
    virtual bool Remove(const QString& site) = 0;
};

// The site password list: per web site (a host as UrlHost gives it, or what the user typed),
// a user name and a password, which downloads send as basic authentication to that host.
//
// In memory the passwords are kept scrambled (ScramblePassword). The list file (one comma-text
// row per site) is owner-only and is rewritten whenever the list changes. With a vault, the
// passwords live in the keyring and the file keeps only sites and user names; without one (or
// when the keyring fails) the file keeps the scrambled passwords.
//
// Thread: main thread only.
class TSitePasswords
{
public:
    TSitePasswords();

    // Columns: 0 website, 1 user name, 2 password, scrambled.
    const TMultiStringList& List() const { return FList; }
    int Count() const { return FList.Count(); }

    // The keyring to use from now on (null: none). Not owned.
    void SetVault(TPasswordVault* vault) { FVault = vault; }
    TPasswordVault* Vault() const { return FVault; }
    // Whether the last save had to keep passwords in the file although a vault was set, or
    // no vault was set: they are only scrambled there.
    bool PasswordsInFile() const { return FPasswordsInFile; }

    // Reads the file when it exists: plain-text passwords (cells with anything but digits) are
    // scrambled, and the keyring's passwords fill the rows that have none. Throws Exception
    // when an existing file cannot be read.
    void Load(const QString& fileName);
    // Writes the list to the file of Load; a keyring takes the passwords. Throws Exception.
    void Save();
    const QString& FileName() const { return FFileName; }

    // The row of the host: user name and the scrambled password; empty strings when none.
    void DoGetPassword(const QString& host, QString& userName, QString& password);
    // A complete entry (user name and password) replaces or adds the host's row; an
    // incomplete one removes it. password is scrambled. Nothing for an empty host. Saves.
    void DoSetPassword(const QString& host, const QString& userName, const QString& password);

    // The log-in of the URL's host, the password in the clear ("" when it cannot be read).
    void GetSitePassword(const QString& url, QString& userName, QString& password);
    // Stores the log-in for the URL's host; password in the clear.
    void SetSitePassword(const QString& url, const QString& userName, const QString& password);

    // Replaces the whole list: rows of website, user name and password in the clear; rows
    // without a user name or a password are dropped. Saves.
    void Assign(const QList<QStringList>& rows);

private:
    TMultiStringList FList;
    QString FFileName;
    // What the keyring holds, as last written or read: site -> scrambled password.
    QHash<QString, QString> FInVault;
    TPasswordVault* FVault = nullptr;
    bool FPasswordsInFile = true;
};

// The list file of the data folder: the program file's name with ".wsp".
QString SitePasswordFileName();

// Whether text is a password in its scrambled form (digits only).
bool IsScrambledPassword(const QString& text);
