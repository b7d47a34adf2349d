/*
 * Keeps the site password list: three columns per row (site, user, scrambled password) in a
 * multi-string list, loaded from and saved to an owner-only comma-text file. Load scrambles
 * plain-text cells and fills empty ones from the vault, then saves when anything changed. Every
 * change through DoSetPassword or Assign ends in Save. Save hands passwords to the vault, blanks
 * the file cells the vault took, and removes vault entries of sites it no longer keeps there.
 * FInVault mirrors what the vault holds, so a password already there is not written again.
 */
#include "download/SitePasswords.h"

#include "core/FileUtils.h"
#include "core/PasswordScrambler.h"
#include "core/ProgramSettings.h"
#include "url/UrlUtils.h"

#include <QBuffer>
#include <QFileInfo>

namespace {

enum { colSite, colUser, colPassword };

// Empty stays empty. When UnscramblePassword throws, the result is an empty password instead of an
// exception, so one unreadable cell costs only its own password.
QString Unscrambled(const QString& scrambled)
{
    if (scrambled.isEmpty())
        return {};
    try {
        return UnscramblePassword(scrambled);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

QString SitePasswordFileName()
{
    return Settings.AppDataDir + QFileInfo(Settings.ProgramFileName).completeBaseName() + QStringLiteral(".wsp");
}

// An empty text passes, since the loop never runs. Load relies on this to tell an empty cell from
// a plain-text one. For example, "1234" is true and "ab1" is false.
bool IsScrambledPassword(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

TSitePasswords::TSitePasswords()
    : FList(3)
{
}

void TSitePasswords::Load(const QString& fileName)
{
    FFileName = fileName;
    // The list is cleared and the name kept even when the file is missing, so a later Save creates
    // the file.
    FList.Clear();
    FInVault.clear();
    if (!QFileInfo::exists(fileName))
        return;
    FList.LoadFromFile(fileName);
    // A password typed into the file by hand, or one a keyring should hold, is rewritten.
    bool rewrite = false;
    for (int row = 0; row < FList.Count(); ++row) {
        // Each row is one of three cases: a plain-text cell, a scrambled password, or an empty
        // cell.
        const QString& password = FList.Items(colPassword, row);
        if (!IsScrambledPassword(password)) {
            FList.SetItems(colPassword, row, ScramblePassword(password));
            rewrite = true;
        } else if (!password.isEmpty()) {
            // A scrambled password still in the file while a vault is set forces a rewrite, which
            // moves it into the keyring and blanks its cell.
            rewrite = rewrite || FVault;
        } else if (FVault) {
            QString stored;
            // An empty cell is filled from the keyring. Recording the scrambled value in FInVault
            // lets the next Save see it as unchanged and skip writing it back.
            if (FVault->Read(FList.Items(colSite, row), stored) && !stored.isEmpty()) {
                const QString scrambled = ScramblePassword(stored);
                FList.SetItems(colPassword, row, scrambled);
                FInVault.insert(FList.Items(colSite, row), scrambled);
            }
        }
    }
    // Save can throw, so Load can also throw after the list is already filled.
    if (rewrite)
        Save();
}

void TSitePasswords::Save()
{
    if (FFileName.isEmpty())
        return;
    // The file's rows: the passwords the keyring took are left out of it.
    TStrList file;
    QHash<QString, QString> inVault;
    // Without a vault the passwords are always in the file; with one, only a refused Write sets
    // this.
    FPasswordsInFile = !FVault;
    for (int row = 0; row < FList.Count(); ++row) {
        const QString& site = FList.Items(colSite, row);
        const QString& password = FList.Items(colPassword, row);
        bool kept = false;
        if (FVault && !password.isEmpty()) {
            // The keyring is written only when FInVault does not already hold this exact scrambled
            // value. A failed Write keeps the password in the file row.
            kept = FInVault.value(site) == password || FVault->Write(site, Unscrambled(password));
            if (kept)
                inVault.insert(site, password);
            else
                FPasswordsInFile = true;
        }
        TStrList cells;
        cells.Add(site);
        cells.Add(FList.Items(colUser, row));
        cells.Add(kept ? QString() : password);
        file.Add(cells.CommaText());
    }
    // Sites that were in the keyring but were not kept this time (row deleted, password emptied or
    // Write failed) are removed from it.
    if (FVault)
        for (auto it = FInVault.cbegin(); it != FInVault.cend(); ++it)
            if (!inVault.contains(it.key()))
                FVault->Remove(it.key());
    FInVault = inVault;
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    file.SaveToStream(content);
    // The whole file is replaced in one step with owner-only permissions.
    WriteFileAtomically(FFileName, content.data(), OwnerOnly);
}

void TSitePasswords::DoGetPassword(const QString& host, QString& userName, QString& password)
{
    int row;
    if (FList.Find(colSite, host, row)) {
        userName = FList.Items(colUser, row);
        password = FList.Items(colPassword, row);
    } else {
        userName.clear();
        password.clear();
    }
}

void TSitePasswords::DoSetPassword(const QString& host, const QString& userName, const QString& password)
{
    if (host.isEmpty())
        return;
    const bool complete = !userName.isEmpty() && !password.isEmpty();
    int row;
    if (FList.Find(colSite, host, row)) {
        if (complete) {
            // The site cell is rewritten with the host as given, along with the user and password.
            FList.SetItems(colSite, row, host);
            FList.SetItems(colUser, row, userName);
            FList.SetItems(colPassword, row, password);
        } else {
            // An incomplete entry for a known host deletes its row.
            FList.Delete(row);
        }
    } else if (complete) {
        row = FList.Add(QString());
        FList.SetItems(colSite, row, host);
        FList.SetItems(colUser, row, userName);
        FList.SetItems(colPassword, row, password);
    } else {
        // An unknown host with an incomplete entry changes nothing, so there is no save.
        return;
    }
    Save();
}

void TSitePasswords::GetSitePassword(const QString& url, QString& userName, QString& password)
{
    DoGetPassword(UrlHost(url), userName, password);
    password = Unscrambled(password);
}

void TSitePasswords::SetSitePassword(const QString& url, const QString& userName, const QString& password)
{
    // An empty password stays empty instead of being scrambled, so DoSetPassword treats the entry
    // as incomplete and removes the row.
    DoSetPassword(UrlHost(url), userName, password.isEmpty() ? QString() : ScramblePassword(password));
}

void TSitePasswords::Assign(const QList<QStringList>& rows)
{
    FList.Clear();
    for (const QStringList& cells : rows) {
        // Short rows and rows with an empty user or password are skipped. An empty site is still
        // accepted.
        if (cells.size() < 3 || cells[colUser].isEmpty() || cells[colPassword].isEmpty())
            continue;
        const int row = FList.Add(QString());
        FList.SetItems(colSite, row, cells[colSite]);
        FList.SetItems(colUser, row, cells[colUser]);
        FList.SetItems(colPassword, row, ScramblePassword(cells[colPassword]));
    }
    Save();
}
