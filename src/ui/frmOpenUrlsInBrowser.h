#pragma once

#include "ui/SKForm.h"

#include <QDialog>
#include <QStringList>

class QListWidget;

// "Open Links in Browser": the addresses with check boxes (the first three checked); OK hands
// back the checked ones. Modal; main thread only.
class TfrmOpenUrlsInBrowser : public TSKForm<QDialog>
{
    Q_OBJECT
public:
    TfrmOpenUrlsInBrowser(const QStringList& urls, QWidget* parent = nullptr);

    // The checked addresses, or none when cancelled.
    static QStringList Execute(const QStringList& urls, QWidget* parent);
    QStringList CheckedUrls() const;

    QListWidget* lvUrls = nullptr;
};
