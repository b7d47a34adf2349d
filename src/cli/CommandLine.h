#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The command line of skarvo-cli: global options, the command, its options and its
// positional arguments. Options are "--name value", "--name=value" or, for switches, "--name";
// "--regex" takes two values. Global options may also follow the command.
//
// Parse throws Exception with a one-line message for anything it does not understand.
class TCommandLine
{
public:
    static TCommandLine Parse(const QStringList& arguments);

    QString DataDir;      // --data-dir; empty for the usual data folder
    bool Help = false;    // --help or -h anywhere
    bool Version = false; // --version
    QString Command;
    QStringList Positional;

    bool Has(const QString& option) const { return FValues.contains(option); }
    // The option's last value; empty when absent.
    QString Value(const QString& option) const;
    // Every value of a repeated option, in order ("--regex" gives pattern and template pairs).
    QStringList Values(const QString& option) const { return FValues.value(option); }

    // The option's value as a whole number from min to max; fallback when absent.
    int IntValue(const QString& option, int fallback, int min, int max) const;
    // "yes" or "no" (also "true"/"false", "1"/"0"); fallback when absent.
    bool YesNoValue(const QString& option, bool fallback) const;

private:
    QHash<QString, QStringList> FValues;
};

// The usage text printed by --help.
QString UsageText();
