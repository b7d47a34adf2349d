#pragma once

#include <QString>
#include <QStringList>

// URL patterns ("fusker links"): one starting address that stands for many.
//
//   [from-to] or [from-to:step]  numbers (zero-padded to the width of from) or letters
//   {a,b,c}                      a choice of texts (comma text, quotes group)
//   [#N]                         the value chosen at the N-th level, N counted from 1
//   [#list]                      each of the given values in turn
//
// Ranges and choices expand left to right, the leftmost varying slowest.
//
// Thread: pure functions, any thread.

// Appends every URL the pattern stands for to result (the pattern itself when it holds no
// range or choice). Throws Exception "10,000,000 limit is reached!" when more than ten million
// range values were produced, and "Invalid step value (%d)" for a step below 1; what was
// added before stays in result.
void ExpandUrlPattern(const QString& pattern, QStringList& result, const QStringList* values = nullptr);

// The next text in the order of a letter range: "az" -> "ba", "zz" -> "aaa", "99" -> "100".
QString IncrementAlnum(QString s);
