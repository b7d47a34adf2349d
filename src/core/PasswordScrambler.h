#pragma once

#include <QString>

// Password scrambling: the form in which the proxy password and the site passwords are kept
// in the settings and the password list. It hides them from a casual look, nothing more; the
// files that hold them are readable by their owner only.
//
// Scrambled text is decimal digits in groups of five, at least five groups. The key comes
// from the setting "ScrambleKey"; K + 65535 stays below 100000 so every group has five digits.

constexpr int DefaultScrambleKey = 31527;
constexpr int MaxScrambleKey = 99999 - 65535;

QString ScramblePassword(const QString& password);
QString ScramblePassword(const QString& password, int key);

// Throws Exception when a group is not a number.
QString UnscramblePassword(const QString& scrambled);
QString UnscramblePassword(const QString& scrambled, int key);
