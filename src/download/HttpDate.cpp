/*
 * Splits a header date into tokens at delimiter bytes and hands each token to the first
 * still-empty field it fits, trying time, then day, then month, then year. Each field is taken at
 * most once. Two-digit years are widened, then the fields are range-checked and built into a UTC
 * date-time, or an invalid QDateTime on any failure.
 */
#include "download/HttpDate.h"

namespace {

bool IsDelimiter(uchar c)
{
    // Tab and the listed ASCII ranges split tokens; digits, letters and ':' fall outside them, so
    // "08:49:37" stays one token.
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7E);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads minDigits to maxDigits digits at pos; -1 when there are fewer, or more follow.
int ReadNumber(QByteArrayView token, qsizetype& pos, int minDigits, int maxDigits)
{
    int value = 0;
    int digits = 0;
    while (pos < token.size() && IsDigit(token[pos]) && digits < maxDigits) {
        value = value * 10 + (token[pos++] - '0');
        ++digits;
    }
    // A digit left after maxDigits fails the whole number: "2024" read as a 1-2 digit day gives
    // -1, so it can only become the year.
    if (digits < minDigits || (pos < token.size() && IsDigit(token[pos])))
        return -1;
    return value;
}

int LeadingNumber(QByteArrayView token, int minDigits, int maxDigits)
{
    qsizetype pos = 0;
    return ReadNumber(token, pos, minDigits, maxDigits);
}

bool ReadTime(QByteArrayView token, int& hour, int& minute, int& second)
{
    qsizetype pos = 0;
    hour = ReadNumber(token, pos, 1, 2);
    if (hour < 0 || pos >= token.size() || token[pos++] != ':')
        return false;
    minute = ReadNumber(token, pos, 1, 2);
    if (minute < 0 || pos >= token.size() || token[pos++] != ':')
        return false;
    second = ReadNumber(token, pos, 1, 2);
    return second >= 0;
}

int ReadMonth(QByteArrayView token)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return -1;
    // Every token of a date is tried as a month: kept to plain byte compares.
    char lower[3];
    // Only the first three letters are compared, so "January" and "jan" both give 1.
    for (int i = 0; i < 3; ++i)
        lower[i] = token[i] >= 'A' && token[i] <= 'Z' ? char(token[i] + 32) : token[i];
    for (int m = 0; m < 12; ++m)
        if (QByteArrayView(names[m], 3) == QByteArrayView(lower, 3))
            return m + 1;
    return -1;
}

} // namespace

QDateTime ParseHttpDate(QByteArrayView text)
{
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsDelimiter(uchar(text[i])))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !IsDelimiter(uchar(text[i])))
            ++i;
        const QByteArrayView token = text.sliced(start, i - start);
        if (token.isEmpty())
            continue;
        int h, m, s;
        if (hour < 0 && ReadTime(token, h, m, s)) {
            hour = h;
            minute = m;
            second = s;
        } else if (day < 0 && LeadingNumber(token, 1, 2) >= 0) {
            day = LeadingNumber(token, 1, 2);
        } else if (month < 0 && ReadMonth(token) > 0) {
            month = ReadMonth(token);
        } else if (year < 0 && LeadingNumber(token, 2, 4) >= 0) {
            year = LeadingNumber(token, 2, 4);
        }
    }
    // 94 becomes 1994 and 25 becomes 2025; a year read with three or four digits stays as written.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return {};
    const QDate date(year, month, day);
    // QDate rejects days the month lacks, such as 31 April, which the range test above lets
    // through.
    if (!date.isValid())
        return {};
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}
