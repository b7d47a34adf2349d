#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Runs code on the next modal dialog once it is up (another than skip), so that a test can
// drive a dialog that a command opens and waits for. A dialog that does not come within the
// time is a failure.
inline void WhenModal(std::function<void(QDialog& dialog)> code, const QWidget* skip = nullptr, int timeoutMs = 5000)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, code = std::move(code), skip, timeoutMs] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        const bool found = dialog && dialog != skip && dialog->isVisible();
        if (!found && clock.elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (found)
            code(*dialog);
        else
            ADD_FAILURE() << "no dialog came up";
    });
    timer->start();
}

// A child of the dialog by name; fails the test when it is missing.
template <typename T> T* Child(const QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}
