/*
 * Builds the browser dialog in code: a button bar and an address bar above a web view on a
 * TSKWebPage, with a status bar below. The page loads its address on the first show. Popups open
 * only when the user unticks the block box, each in a window of its own whose own popups go back
 * through the same check. ShowBrowserDialog runs the dialog modally and turns its result into true
 * or false.
 */
#include "browser/frmBrowserDialog.h"

#include "browser/WebPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

// Constructs the widget from the given constructor arguments and sets its object name.
template <typename T, typename... Args>
T* Named(const char* name, Args&&... args)
{
    T* widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

TfrmBrowserDialog::TfrmBrowserDialog(const QString& url, bool showToolbar, bool resizable, QWidget* parent)
    : QDialog(parent), FUrl(url)
{
    setObjectName(QStringLiteral("frmBrowserDialog"));
    setWindowTitle(QStringLiteral("Browser"));

    auto* buttonBar = Named<QWidget>("pnlButtons");
    buttonBar->setFixedHeight(33);
    auto* buttons = new QHBoxLayout(buttonBar);
    buttons->setContentsMargins(4, 2, 4, 2);
    btnContinue = Named<QPushButton>("btnContinue", QStringLiteral("Continue Downloading (log in, then click this button)"));
    btnCancel = Named<QPushButton>("btnCancel", QStringLiteral("Cancel"));
    cbBlockPopups = Named<QCheckBox>("cbBlockPopups", QStringLiteral("&Block Popup Windows"));
    // Popups are blocked unless the user unticks this box; CreatePopup reads it each time a page
    // asks for a window.
    cbBlockPopups->setChecked(true);
    buttons->addWidget(btnContinue);
    buttons->addWidget(btnCancel);
    buttons->addWidget(cbBlockPopups);
    buttons->addStretch();
    // Continue accepts and Cancel rejects; these are the only results ShowBrowserDialog tells
    // apart.
    connect(btnContinue, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* addressBar = Named<QWidget>("pnlAddress");
    addressBar->setFixedHeight(32);
    auto* address = new QHBoxLayout(addressBar);
    address->setContentsMargins(4, 2, 4, 2);
    auto* label = Named<QLabel>("lblAddress", QStringLiteral("&Address (URL):"));
    edAddress = Named<QLineEdit>("edAddress", QStringLiteral("about:blank"));
    btnGo = Named<QPushButton>("btnGo", QStringLiteral("GO"));
    label->setBuddy(edAddress);
    address->addWidget(label);
    address->addWidget(edAddress, 1);
    address->addWidget(btnGo);

    FPage = new TSKWebPage(this);
    // Every popup the dialog's page asks for goes through CreatePopup, which may answer null to
    // cancel it.
    FPage->OnCreateWindow = [this](QWebEnginePage::WebWindowType) { return CreatePopup(); };
    wbBrowser = Named<QWebEngineView>("wbBrowser");
    wbBrowser->setPage(FPage);

    sbStatus = Named<QStatusBar>("sbStatus");
    sbStatus->setSizeGripEnabled(resizable);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buttonBar);
    layout->addWidget(addressBar);
    layout->addWidget(wbBrowser, 1);
    layout->addWidget(sbStatus);
    buttonBar->setVisible(showToolbar);
    addressBar->setVisible(showToolbar);
    // The status bar, which shows the link under the pointer, appears only on a resizable dialog.
    sbStatus->setVisible(resizable);

    // The typed text is trimmed and read as user input, so an entry without a scheme still becomes
    // a loadable address.
    const auto go = [this] { FPage->load(QUrl::fromUserInput(edAddress->text().trimmed())); };
    connect(btnGo, &QPushButton::clicked, this, go);
    connect(edAddress, &QLineEdit::returnPressed, this, go);
    // The address box follows every address change of the page, including redirects and clicked
    // links.
    connect(FPage, &QWebEnginePage::urlChanged, this, [this](const QUrl& u) { edAddress->setText(u.toString()); });
    connect(FPage, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        // An empty title keeps the previous one, which is at first "Browser".
        if (!title.isEmpty())
            setWindowTitle(title);
    });
    connect(FPage, &QWebEnginePage::linkHovered, this, [this](const QString& link) { sbStatus->showMessage(link); });
    // The Return of the address box loads the address instead of closing the dialog.
    btnContinue->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    btnGo->setAutoDefault(false);

    // 825 by 722 pixels is the starting size; a dialog that is not resizable is also fixed at that
    // size.
    resize(825, 722);
    if (!resizable)
        setFixedSize(825, 722);
}

// The view and the page both end up children of the dialog, the page first. Without this, the
// dialog's own clean-up would delete the page before its view.
TfrmBrowserDialog::~TfrmBrowserDialog()
{
    // The view goes before its page, which it does not own.
    delete wbBrowser;
}

void TfrmBrowserDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each show centres the dialog over the parent's top-level window.
    if (parentWidget())
        move(parentWidget()->window()->frameGeometry().center() - rect().center());
    // The address is loaded on the first show only, so hiding and showing the dialog again neither
    // reloads it nor undoes the user's browsing.
    if (!FLoaded) {
        FLoaded = true;
        edAddress->setText(FUrl);
        FPage->load(QUrl::fromUserInput(FUrl));
    }
}

QWebEnginePage* TfrmBrowserDialog::CreatePopup()
{
    // Returning null makes the page cancel the popup.
    if (cbBlockPopups->isChecked())
        return nullptr;
    // A window of its own, freed when closed; a child of the dialog, so the modal dialog
    // lets the user use it, and it closes with the dialog.
    auto* view = new QWebEngineView(this);
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    auto* page = new TSKWebPage(view);
    // The popup's own popups go back through the dialog's check. The QPointer becomes null once
    // the dialog is gone, and they are then cancelled.
    page->OnCreateWindow = [dialog = QPointer<TfrmBrowserDialog>(this)](QWebEnginePage::WebWindowType) {
        return dialog ? dialog->CreatePopup() : nullptr;
    };
    view->setPage(page);
    // A script's window.close() closes the view. WA_DeleteOnClose then frees the view, and with it
    // the page, which is the view's child.
    connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    connect(page, &QWebEnginePage::titleChanged, view, &QWidget::setWindowTitle);
    view->resize(800, 600);
    view->show();
    return page;
}

bool ShowBrowserDialog(const QString& url, bool showToolbar, bool resizable, QWidget* parent)
{
    // Without a parent, the active window is used when there is one, so showEvent centres the
    // dialog over it.
    if (!parent)
        parent = QApplication::activeWindow();
    TfrmBrowserDialog dialog(url, showToolbar, resizable, parent);
    // exec runs the dialog modally; only the Continue button, through accept, gives true.
    return dialog.exec() == QDialog::Accepted;
}
