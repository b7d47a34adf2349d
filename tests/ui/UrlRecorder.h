#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop in the window tests: records what it was asked to open for the
// given schemes, for as long as it lives.
class TUrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit TUrlRecorder(const QStringList& schemes = {}) : FSchemes(schemes)
    {
        for (const QString& scheme : FSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~TUrlRecorder() override
    {
        for (const QString& scheme : FSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> Opened;

public Q_SLOTS:
    void Open(const QUrl& url) { Opened << url; }

private:
    QStringList FSchemes;
};
