#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One table of name/value text pairs in an SQLite database, encrypted with SQLCipher when a
// password is set. Names are stored lower-cased, so look-ups ignore letter case; values are
// stored as given. Every statement commits by itself, waits up to BusyTimeout ms for a lock
// another connection holds, and, unless Durable is off, is on disk when it returns (full
// synchronous mode).
//
// Names and values only ever travel as bound parameters; the table name is the program's own.
//
// Thread: one thread per object (SQLite connections are not shared across threads here).
class TSKDictionaryDB
{
public:
    TSKDictionaryDB(const QString& path, const QString& tableName);
    TSKDictionaryDB(const TSKDictionaryDB&) = delete;
    TSKDictionaryDB& operator=(const TSKDictionaryDB&) = delete;
    virtual ~TSKDictionaryDB();

    const QString& Path() const { return FPath; }
    const QString& TableName() const { return FTableName; }
    // Empty: the file is plain SQLite. Set before OpenDB.
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& password) { FPassword = password; }
    int BusyTimeout = 10000;
    // Off for a store whose values need not outlive the machine running: a write then waits
    // for no disk flush (a crashed program still leaves a consistent file). Set before OpenDB.
    bool Durable = true;

    // Opens the file (creating it when missing) and its table. Throws Exception with the
    // database's error when the file cannot be opened or created, or the password is wrong.
    void OpenDB();
    void CloseDB();
    bool Connected() const { return FConnection != nullptr; }

    // The value of the name, or "" when there is none. Throws Exception on a database error.
    QString GetValue(const QString& name);
    // Inserts or replaces the pair. A failing write does not stop the caller: it is traced
    // ("DB ERROR: ") and otherwise ignored, as the page scripts cannot act on it.
    void SetValue(const QString& name, const QString& value);

private:
    QString FTableName;
    sqlite3* FConnection = nullptr;
    sqlite3_stmt* FInsertQuery = nullptr;
    sqlite3_stmt* FSelectQuery = nullptr;
    QString FPath;
    QString FPassword;

    [[noreturn]] void Fail() const;
    void Exec(const QByteArray& sql);
    sqlite3_stmt* Prepare(const QString& sql);
};
