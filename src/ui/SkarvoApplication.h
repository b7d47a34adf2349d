#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler is shown in an "Error"
// box and the program goes on.
class TSkarvoApplication : public QApplication
{
    Q_OBJECT
public:
    TSkarvoApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
