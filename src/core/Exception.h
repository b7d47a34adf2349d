#pragma once

#include <QString>

#include <exception>

// The program's failure: carries the message shown to the user. Raised wherever an operation
// cannot do what was asked; the GUI shows the message in an "Error" box, the command-line
// program prints it and exits non-zero.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The message of any exception, for handlers that show or report it.
QString ExceptionMessage(const std::exception& e);
