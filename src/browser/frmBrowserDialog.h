#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QWebEnginePage;
class QWebEngineView;
class TSKWebPage;

// A modal window with a browser of its own in which the user does what a crawl cannot: log
// in, solve a check, accept terms. Its page uses the program's profile, so the cookies set
// here are those of every other browser of the program and of the downloads that borrow them.
// Closed with "Continue Downloading (log in, then click this button)" it answers true; with
// "Cancel" or the window's close box, false.
//
// Thread: main thread.
class TfrmBrowserDialog : public QDialog
{
    Q_OBJECT

public:
    TfrmBrowserDialog(const QString& url, bool showToolbar, bool resizable, QWidget* parent = nullptr);
    ~TfrmBrowserDialog() override;

    TSKWebPage* Page() const { return FPage; }

    QPushButton* btnContinue;
    QPushButton* btnCancel;
    QCheckBox* cbBlockPopups;
    QLineEdit* edAddress;
    QPushButton* btnGo;
    QWebEngineView* wbBrowser;
    QStatusBar* sbStatus;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString FUrl;
    TSKWebPage* FPage;
    bool FLoaded = false;

    QWebEnginePage* CreatePopup();
};

// Shows the dialog on the address and answers whether the user chose to continue. Without
// the toolbar the dialog has no buttons and closing it answers false; a dialog that is not
// resizable has a fixed size and no status bar.
bool ShowBrowserDialog(const QString& url, bool showToolbar, bool resizable, QWidget* parent = nullptr);
