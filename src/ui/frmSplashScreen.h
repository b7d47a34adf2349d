#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;

// The borderless window shown while the main window builds itself: a picture, "Loading..."
// and a status line. While it exists it receives the start-up progress texts and lets the
// event loop run at most every 50 ms, so it repaints while projects load.
class TfrmSplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSplashScreen(QWidget* parent = nullptr);
    ~TfrmSplashScreen() override;

    void SetStatus(const QString& text);
    QString Status() const;

private:
    QLabel* lblStatus;
    QElapsedTimer FLastPaint;
};
