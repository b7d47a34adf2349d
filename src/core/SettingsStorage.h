#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

class QSettings;

enum TSettingValueType { vtBool, vtDate, vtDateTime, vtFloat, vtInteger, vtString, vtPath, vtShortString, vtTime, vtColor };

// The program variable an entry copies to and from. Dates and times are day counts
// (days since 1899-12-30, the fraction being the time of day).
using TSettingRef = std::variant<bool*, int*, double*, QString*>;

struct TSettingEntry
{
    QString Name;
    TSettingValueType Type;
    TSettingRef Ref;
};

// A flat list of named values bound to program variables, and the store behind them. The
// storage never owns the variables: Read copies from the store into them, Write the other way.
// Values absent from the store leave their variables untouched, so variables keep defaults.
//
// Thread: main thread only.
class TSettingsStorage
{
public:
    TSettingsStorage() = default;
    TSettingsStorage(const TSettingsStorage&) = delete;
    TSettingsStorage& operator=(const TSettingsStorage&) = delete;
    virtual ~TSettingsStorage() = default;

    // Appends an entry; returns its index, or -1 when an entry of exactly that name exists
    // (the first binding stays). Throws std::logic_error when the variable does not fit the type.
    int AddValue(const QString& name, TSettingValueType type, TSettingRef ref);
    // A folder entry stored relative to refPath when it lies below it (empty: never relative).
    int AddPath(const QString& name, QString* var, const QString& refPath);

    void DeleteValue(const QString& name);
    void DeleteValue(int index);
    void ClearValues();

    int Count() const { return int(FList.size()); }
    const TSettingEntry& Entry(int index) const { return FList.at(index); }
    int IndexOf(const QString& name) const;

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& fileName) { FFileName = fileName; }

    virtual void Read() = 0;
    virtual void Write() = 0;

protected:
    // The stored form of a folder value: ".\" + the rest when it lies below the reference folder.
    QString PathToStore(const TSettingEntry& entry, const QString& value) const;
    // The folder a stored value stands for: a ".\" prefix is replaced by the reference folder.
    QString PathFromStore(const TSettingEntry& entry, const QString& stored) const;

    std::vector<TSettingEntry> FList;
    QHash<QString, QString> FRefPathList;
    QString FFileName;
};

// The per-user store of the desktop: a QSettings file in the native format. The key path
// "Software\<Organisation>\<Application>" names the organisation and the application.
class TRegSettingsStorage : public TSettingsStorage
{
public:
    explicit TRegSettingsStorage(const QString& regPath);
    ~TRegSettingsStorage() override;

    const QString& RegPath() const { return FRegPath; }
    // The file QSettings keeps the values in.
    QString StoreFileName() const;

    void Read() override;
    void Write() override;

private:
    QString FRegPath;
    std::unique_ptr<QSettings> FSettings;
};

// The portable store: the ini file beside the program, every value in section "General".
class TIniSettingsStorage : public TSettingsStorage
{
public:
    explicit TIniSettingsStorage(const QString& iniFileName) : FIniFileName(iniFileName) {}

    const QString& IniFileName() const { return FIniFileName; }

    void Read() override;
    void Write() override;

private:
    QString FIniFileName;
};
