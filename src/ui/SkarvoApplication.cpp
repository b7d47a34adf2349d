/*
 * Runs every event delivery through RunGuarded; result stays false when the guarded call does not
 * finish.
 */
#include "ui/SkarvoApplication.h"

#include "ui/MessageBoxes.h"

TSkarvoApplication::TSkarvoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TSkarvoApplication::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    RunGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
