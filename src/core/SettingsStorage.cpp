/*
 * Binds named settings to program variables and copies them between those variables and one of two
 * stores: a per-user QSettings file in the native format, or the "General" section of an ini file.
 * AddValue and AddPath build the entry list. RefFits checks each entry's pointer kind against its
 * type, so the std::get calls in Read and Write cannot meet a mismatched variant. Read copies only
 * the keys the store holds, while Write copies every entry and then limits the file to its owner.
 * Folder values pass through PathToStore and PathFromStore, relative to a per-name reference
 * folder. The ini store writes dates and times as ISO text, while QSettings keeps the raw day
 * counts.
 */
#include "core/SettingsStorage.h"

#include "core/AnsiCodec.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <stdexcept>

namespace {

// A short string holds at most 255 characters of the 8-bit code page.
QString ToShortString(const QString& value)
{
    // The 255 cut applies to the form converted to the 8-bit code page, which is then converted
    // back, so the limit counts code-page characters rather than QString units.
    return FromAnsi(ToAnsi(value).left(255));
}

// The variant alternative each type needs: dates, times and floats share double, colours share int
// with integers, and paths and short strings are plain QString. A value outside the enum falls
// through to false, so AddValue rejects it.
bool RefFits(TSettingValueType type, const TSettingRef& ref)
{
    switch (type) {
    case vtBool:
        return std::holds_alternative<bool*>(ref);
    case vtInteger:
    case vtColor:
        return std::holds_alternative<int*>(ref);
    case vtDate:
    case vtDateTime:
    case vtTime:
    case vtFloat:
        return std::holds_alternative<double*>(ref);
    case vtString:
    case vtPath:
    case vtShortString:
        return std::holds_alternative<QString*>(ref);
    }
    return false;
}

// Day counts as used by the bound variables: days since 1899-12-30.
const QDateTime& DayZero()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

QString DayCountToText(TSettingValueType type, double days)
{
    // Rounds to the nearest millisecond, and the half is subtracted for negative counts because
    // the cast truncates toward zero. Example: 1.5 days gives 129600000 ms, so
    // 1899-12-31T12:00:00; vtDate keeps "1899-12-31" and vtTime keeps "12:00:00".
    const QDateTime dt = DayZero().addMSecs(qint64(days * 86400000.0 + (days < 0 ? -0.5 : 0.5)));
    switch (type) {
    case vtDate:
        return dt.date().toString(Qt::ISODate);
    case vtTime:
        return dt.time().toString(Qt::ISODate);
    default:
        return dt.toString(Qt::ISODate);
    }
}

double TextToDayCount(TSettingValueType type, const QString& text)
{
    QDateTime dt;
    // A time alone is placed on day zero, so the result is only the fraction of a day: "06:00:00"
    // gives 0.25.
    if (type == vtDate)
        dt = QDateTime(QDate::fromString(text.trimmed(), Qt::ISODate), QTime(0, 0));
    else if (type == vtTime)
        dt = QDateTime(DayZero().date(), QTime::fromString(text.trimmed(), Qt::ISODate));
    else
        dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    // Empty or unparsable text yields 0, the day zero itself, so the variable is overwritten
    // rather than keeping its default.
    if (!dt.isValid())
        return 0;
    return double(DayZero().msecsTo(dt)) / 86400000.0;
}

} // namespace

int TSettingsStorage::AddValue(const QString& name, TSettingValueType type, TSettingRef ref)
{
    // The fit is checked before the duplicate test, so a wrong binding throws even when the name
    // already exists.
    if (!RefFits(type, ref))
        throw std::logic_error("setting variable does not fit its type: " + name.toStdString());
    if (IndexOf(name) >= 0)
        return -1;
    // Only the first 255 characters of the name are kept; the returned index is the position of
    // the new entry in FList.
    FList.push_back({name.left(255), type, ref});
    return Count() - 1;
}

int TSettingsStorage::AddPath(const QString& name, QString* var, const QString& refPath)
{
    // The reference folder is set before AddValue runs, so calling AddPath again for an existing
    // name replaces its reference folder even though the first binding stays.
    FRefPathList.insert(name, refPath);
    return AddValue(name, vtPath, var);
}

int TSettingsStorage::IndexOf(const QString& name) const
{
    // Linear, case-sensitive and exact; the first match wins, which AddValue's duplicate check
    // keeps unique.
    for (int i = 0; i < Count(); ++i)
        if (FList[i].Name == name)
            return i;
    return -1;
}

void TSettingsStorage::DeleteValue(const QString& name)
{
    const int i = IndexOf(name);
    // An unknown name does nothing, and the reference folder of a deleted path entry stays in
    // FRefPathList.
    if (i >= 0)
        DeleteValue(i);
}

void TSettingsStorage::DeleteValue(int index)
{
    // Out-of-range indexes are ignored; later entries shift down by one.
    if (index >= 0 && index < Count())
        FList.erase(FList.begin() + index);
}

void TSettingsStorage::ClearValues()
{
    // Only the entries go; reference folders registered by AddPath remain.
    while (!FList.empty())
        FList.pop_back();
}

QString TSettingsStorage::PathToStore(const TSettingEntry& entry, const QString& value) const
{
    const QString ref = FRefPathList.value(entry.Name);
    // The prefix is compared case-insensitively. Example: ref "C:\Data\" and value "c:\data\Pics"
    // give ".\Pics". An empty ref never makes a value relative.
    if (!ref.isEmpty() && value.startsWith(ref, Qt::CaseInsensitive))
        return QStringLiteral(".\\") + value.mid(ref.size());
    return value;
}

QString TSettingsStorage::PathFromStore(const TSettingEntry& entry, const QString& stored) const
{
    // Example: ".\Pics" with ref "C:\Data\" gives ToNativePath("C:\Data\Pics"). Every result goes
    // through ToNativePath, relative or not.
    if (stored.startsWith(QStringLiteral(".\\")))
        return ToNativePath(FRefPathList.value(entry.Name) + stored.mid(2));
    return ToNativePath(stored);
}

// ---------------------------------------------------------------------------------------------

TRegSettingsStorage::TRegSettingsStorage(const QString& regPath) : FRegPath(regPath)
{
    // "Software\Organisation\Application": the last two parts name the QSettings file.
    const QStringList parts = ToNativePath(regPath).split(u'/', Qt::SkipEmptyParts);
    // QList::value gives an empty string for a missing index, so a path with fewer than two parts
    // leaves the organisation or the application empty instead of failing.
    const QString app = parts.value(parts.size() - 1);
    const QString org = parts.value(parts.size() - 2);
    FSettings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, org, app);
}

TRegSettingsStorage::~TRegSettingsStorage() = default;

QString TRegSettingsStorage::StoreFileName() const
{
    return FSettings->fileName();
}

void TRegSettingsStorage::Read()
{
    // Syncing first picks up changes another QSettings object or process has written since this
    // one last read.
    FSettings->sync();
    for (const TSettingEntry& e : FList) {
        // Absent keys are skipped, so the bound variables keep their defaults.
        if (!FSettings->contains(e.Name))
            continue;
        const QVariant v = FSettings->value(e.Name);
        // The stored QVariant is converted to the bound kind; here dates and times are read back
        // as raw day counts, unlike the ini store.
        switch (e.Type) {
        case vtBool:
            *std::get<bool*>(e.Ref) = v.toBool();
            break;
        case vtInteger:
        case vtColor:
            *std::get<int*>(e.Ref) = v.toInt();
            break;
        case vtDate:
        case vtDateTime:
        case vtTime:
        case vtFloat:
            *std::get<double*>(e.Ref) = v.toDouble();
            break;
        case vtString:
            *std::get<QString*>(e.Ref) = v.toString();
            break;
        case vtPath:
            *std::get<QString*>(e.Ref) = PathFromStore(e, v.toString());
            break;
        case vtShortString:
            *std::get<QString*>(e.Ref) = ToShortString(v.toString());
            break;
        }
    }
}

void TRegSettingsStorage::Write()
{
    for (const TSettingEntry& e : FList) {
        switch (e.Type) {
        case vtBool:
            // Booleans are stored as 0 or 1; QVariant::toBool in Read turns them back.
            FSettings->setValue(e.Name, int(*std::get<bool*>(e.Ref)));
            break;
        case vtInteger:
        case vtColor:
            FSettings->setValue(e.Name, *std::get<int*>(e.Ref));
            break;
        case vtDate:
        case vtDateTime:
        case vtTime:
        case vtFloat:
            FSettings->setValue(e.Name, *std::get<double*>(e.Ref));
            break;
        case vtString:
            FSettings->setValue(e.Name, *std::get<QString*>(e.Ref));
            break;
        case vtPath:
            FSettings->setValue(e.Name, PathToStore(e, *std::get<QString*>(e.Ref)));
            break;
        case vtShortString:
            FSettings->setValue(e.Name, ToShortString(*std::get<QString*>(e.Ref)));
            break;
        }
    }
    // Syncing before setting permissions ensures the file exists on disk with the new values.
    FSettings->sync();
    // The store holds the scrambled proxy password: readable by its owner only.
    QFile::setPermissions(FSettings->fileName(), OwnerOnly);
}

// ---------------------------------------------------------------------------------------------

void TIniSettingsStorage::Read()
{
    static const QString kSection = QStringLiteral("General");
    // ReadString returns the sentinel only when the key is absent, which tells a missing key apart
    // from an empty value. A stored value equal to the sentinel text also counts as absent.
    static const QString kNotExists = QStringLiteral("-NotExists-");
    // Opened only for reading; nothing here changes the file.
    const TIniFile ini(FIniFileName);
    for (const TSettingEntry& e : FList) {
        if (ini.ReadString(kSection, e.Name, kNotExists) == kNotExists)
            continue;
        switch (e.Type) {
        case vtBool:
            *std::get<bool*>(e.Ref) = ini.ReadBool(kSection, e.Name, false);
            break;
        case vtInteger:
        case vtColor:
            *std::get<int*>(e.Ref) = ini.ReadInteger(kSection, e.Name, 0);
            break;
        case vtFloat:
            *std::get<double*>(e.Ref) = ini.ReadFloat(kSection, e.Name, 0);
            break;
        case vtDate:
        case vtDateTime:
        case vtTime:
            *std::get<double*>(e.Ref) = TextToDayCount(e.Type, ini.ReadString(kSection, e.Name, {}));
            break;
        case vtString:
            *std::get<QString*>(e.Ref) = ini.ReadString(kSection, e.Name, {});
            break;
        case vtPath:
            *std::get<QString*>(e.Ref) = PathFromStore(e, ini.ReadString(kSection, e.Name, {}));
            break;
        case vtShortString:
            *std::get<QString*>(e.Ref) = ToShortString(ini.ReadString(kSection, e.Name, {}));
            break;
        }
    }
}

void TIniSettingsStorage::Write()
{
    static const QString kSection = QStringLiteral("General");
    // Keep whatever else the file holds; only our values are replaced.
    TIniFile ini(FIniFileName);
    // Every entry is written, including those Read skipped, so after one Write the store holds all
    // bound values.
    for (const TSettingEntry& e : FList) {
        switch (e.Type) {
        case vtBool:
            ini.WriteBool(kSection, e.Name, *std::get<bool*>(e.Ref));
            break;
        case vtInteger:
        case vtColor:
            ini.WriteInteger(kSection, e.Name, *std::get<int*>(e.Ref));
            break;
        case vtFloat:
            ini.WriteFloat(kSection, e.Name, *std::get<double*>(e.Ref));
            break;
        case vtDate:
        case vtDateTime:
        case vtTime:
            // Example: vtDate with 1.5 is written as "1899-12-31", and vtDateTime as
            // "1899-12-31T12:00:00".
            ini.WriteString(kSection, e.Name, DayCountToText(e.Type, *std::get<double*>(e.Ref)));
            break;
        case vtString:
            ini.WriteString(kSection, e.Name, *std::get<QString*>(e.Ref));
            break;
        case vtPath:
            ini.WriteString(kSection, e.Name, PathToStore(e, *std::get<QString*>(e.Ref)));
            break;
        case vtShortString:
            ini.WriteString(kSection, e.Name, ToShortString(*std::get<QString*>(e.Ref)));
            break;
        }
    }
    // The file holds the scrambled proxy password.
    ini.UpdateFile(OwnerOnly);
}
