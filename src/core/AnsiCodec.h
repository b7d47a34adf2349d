#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The program's 8-bit code page: Windows-1252, with the five bytes that code page leaves
// unassigned (81, 8D, 8F, 90, 9D) mapped to the C1 controls of the same value. Every byte
// therefore decodes to exactly one character and encodes back to itself, so HTML bytes and
// URLs taken from pages survive a round trip through QString unchanged.
//
// Thread: the functions are pure and may be called from any thread.

// Decodes 8-bit text; never fails.
QString FromAnsi(QByteArrayView bytes);

// Encodes to the code page; a character outside it becomes '?'.
QByteArray ToAnsi(QStringView text);

// Whether every character of the text has a byte in the code page.
bool IsAnsiText(QStringView text);

// Decodes bytes that are UTF-8 when they are valid UTF-8 (a byte-order mark is skipped),
// otherwise as the 8-bit code page. Used for text files that older versions or other
// programs may have written in either encoding.
QString DecodeUtf8OrAnsi(QByteArrayView bytes);

// Text files the program writes "in the 8-bit code page": the code page when it holds every
// character, else UTF-8 behind a byte-order mark, so that no character is lost as "?".
QByteArray ToAnsiOrUtf8(QStringView text);

// Reads what ToAnsiOrUtf8 wrote: UTF-8 behind a UTF-8 byte-order mark, UTF-16 behind a UTF-16
// mark, anything else in the 8-bit code page.
QString FromAnsiOrUtf8(QByteArrayView bytes);
