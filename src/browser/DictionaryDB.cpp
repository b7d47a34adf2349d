/*
 * Keeps name–value pairs in one SQLite table. Each name is lowered with the default locale before
 * it is bound, so "Key" and "KEY" share a row. OpenDB makes the connection: it applies the
 * password if one is set, then the busy timeout and the sync mode, creates the table if needed,
 * and prepares the insert and select statements. GetValue and SetValue reuse those two statements
 * until CloseDB finalizes them. GetValue throws on an unopened store or an SQLite error, while
 * SetValue only traces such errors.
 */
#include "browser/DictionaryDB.h"

#include "core/Exception.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <sqlite3.h>

#include <stdexcept>

// Debug messages of this category, such as SetValue's "DB ERROR" lines, stay hidden unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcStores, "skarvo.stores", QtWarningMsg)

namespace {

QString Lowered(const QString& name)
{
    return QLocale().toLower(name);
}

// Binds a text as UTF-16 copied by SQLite, so the QString may go away at once.
int BindText(sqlite3_stmt* statement, int index, const QString& text)
{
    // The length is in bytes, two per UTF-16 unit: "abc" binds 6 bytes.
    return sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

} // namespace

TSKDictionaryDB::TSKDictionaryDB(const QString& path, const QString& tableName)
    : FTableName(tableName), FPath(path)
{
    // The table name is written into statements: only the program's own plain names.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // A name like "data" or "_t1" passes; "my-table" or "1x" throws before any statement is built.
    if (!identifier.match(tableName).hasMatch())
        throw std::invalid_argument("table name is not a plain identifier");
}

TSKDictionaryDB::~TSKDictionaryDB()
{
    CloseDB();
}

void TSKDictionaryDB::Fail() const
{
    throw Exception(QString::fromUtf8(sqlite3_errmsg(FConnection)));
}

void TSKDictionaryDB::Exec(const QByteArray& sql)
{
    if (sqlite3_exec(FConnection, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

sqlite3_stmt* TSKDictionaryDB::Prepare(const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare16_v2(FConnection, sql.utf16(), -1, &statement, nullptr) != SQLITE_OK)
        Fail();
    return statement;
}

void TSKDictionaryDB::OpenDB()
{
    // A second call keeps the open connection and its prepared statements.
    if (FConnection)
        return;
    const int rc = sqlite3_open_v2(FPath.toUtf8().constData(), &FConnection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    try {
        // On failure the catch below closes the half-made handle and rethrows, leaving FConnection
        // null so a later OpenDB tries again.
        if (rc != SQLITE_OK)
            Fail();
        if (!FPassword.isEmpty()) {
            const QByteArray key = FPassword.toUtf8();
            // The key is applied before any statement touches the file's content.
            if (sqlite3_key(FConnection, key.constData(), int(key.size())) != SQLITE_OK)
                Fail();
        }
        sqlite3_busy_timeout(FConnection, BusyTimeout);
        Exec("PRAGMA locking_mode=NORMAL;");
        // Durable chooses between waiting for each write to reach the disk (FULL) and not waiting
        // (OFF).
        Exec(Durable ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;");
        // Name is the primary key, so each lowered name has at most one row.
        Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name text primary key not null, value text not null);")
                 .arg(FTableName)
                 .toUtf8());
        // INSERT OR REPLACE overwrites the value of a name already stored.
        FInsertQuery = Prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (name, value) VALUES (:name, :value);").arg(FTableName));
        FSelectQuery = Prepare(QStringLiteral("SELECT value FROM %1 WHERE name=:name;").arg(FTableName));
    } catch (...) {
        CloseDB();
        throw;
    }
}

void TSKDictionaryDB::CloseDB()
{
    // Finalizing a null statement does nothing, so CloseDB also works on a store that was never
    // opened or only half opened.
    sqlite3_finalize(FInsertQuery);
    sqlite3_finalize(FSelectQuery);
    FInsertQuery = FSelectQuery = nullptr;
    if (FConnection) {
        sqlite3_close_v2(FConnection);
        FConnection = nullptr;
    }
}

QString TSKDictionaryDB::GetValue(const QString& name)
{
    if (!FConnection)
        throw Exception(QStringLiteral("The database %1 is not open.").arg(FPath));
    // The select statement is reset and unbound before each use, because the one prepared
    // statement serves every call.
    sqlite3_reset(FSelectQuery);
    sqlite3_clear_bindings(FSelectQuery);
    if (BindText(FSelectQuery, 1, Lowered(name)) != SQLITE_OK)
        Fail();
    const int rc = sqlite3_step(FSelectQuery);
    // A missing name yields an empty string, the same as a stored empty value.
    QString value;
    if (rc == SQLITE_ROW) {
        const void* text = sqlite3_column_text16(FSelectQuery, 0);
        // The text is copied before the reset below, which ends the column pointer's life. The
        // byte count halves to characters, so 10 bytes give 5.
        value = QString(reinterpret_cast<const QChar*>(text), sqlite3_column_bytes16(FSelectQuery, 0) / int(sizeof(char16_t)));
    } else if (rc != SQLITE_DONE) {
        // Resetting before the throw leaves the statement ready for the next call.
        sqlite3_reset(FSelectQuery);
        Fail();
    }
    sqlite3_reset(FSelectQuery);
    return value;
}

void TSKDictionaryDB::SetValue(const QString& name, const QString& value)
{
    try {
        if (!FConnection)
            throw Exception(QStringLiteral("The database %1 is not open.").arg(FPath));
        sqlite3_reset(FInsertQuery);
        sqlite3_clear_bindings(FInsertQuery);
        if (BindText(FInsertQuery, 1, Lowered(name)) != SQLITE_OK || BindText(FInsertQuery, 2, value) != SQLITE_OK)
            Fail();
        const int rc = sqlite3_step(FInsertQuery);
        sqlite3_reset(FInsertQuery);
        if (rc != SQLITE_DONE)
            Fail();
    } catch (const Exception& e) {
        // The error is only traced; the caller gets no sign that the value was not stored.
        qCDebug(lcStores).noquote() << QStringLiteral("DB ERROR: ") + e.Message();
    }
}
