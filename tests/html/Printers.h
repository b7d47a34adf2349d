#pragma once

#include <QString>

#include <ostream>

// Readable QString output in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
