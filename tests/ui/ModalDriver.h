#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

// Runs code on the next modal dialog of type T once it is up (another than skip), so that a
// test can drive a dialog that a command opens and waits for; a dialog the code leaves open is
// cancelled, so that a refused OK cannot hang the test. A dialog that does not come within the
// time is a failure.
template <typename T = QDialog>
void WhenModal(std::type_identity_t<std::function<void(T& dialog)>> code, const QWidget* skip = nullptr,
    int timeoutMs = 5000)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, code = std::move(code), skip, timeoutMs] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        const bool found = dialog && dialog != skip && dialog->isVisible();
        if (!found && clock.elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (!found) {
            ADD_FAILURE() << "no dialog came up";
            return;
        }
        code(*dialog);
        if (dialog->isVisible())
            dialog->reject();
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
