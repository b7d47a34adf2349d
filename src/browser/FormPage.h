#pragma once

#include "browser/WebPage.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

// A page of a web site whose form the program fills in, checks and submits for the user (the
// project repository's contribution page). Elements are named by id, or else by name. Every
// call runs in the extension's world, out of the page scripts' reach; answers come back later
// through the callbacks, from the event loop.
//
// Thread: main thread.
class TSKFormPage : public TSKWebPage
{
    Q_OBJECT

public:
    using TValues = QList<QPair<QString, QString>>;
    using TAnswer = std::function<void(const QJsonValue& answer)>;

    explicit TSKFormPage(QObject* parent = nullptr);

    // The values of the elements, as an object of element name to text; an element that is
    // not on the page is not in it.
    void ReadValues(const QStringList& names, const TAnswer& done);
    // Sets the value of each element on the page (one that is not there is passed over).
    void SetValues(const TValues& values);
    // The IMG elements whose id begins with prefix, in document order: an array of objects
    // with "id", "width" and "height".
    void ReadImages(const QString& prefix, const TAnswer& done);
    // A click on each element (the page's own action prevented) comes out as ElementClicked,
    // once however often the element is named here.
    void AttachClick(const QStringList& names);
    void Click(const QString& name);
    void Focus(const QString& name);
    // Points an IMG element at a picture and gives it a size and a title.
    void SetImage(const QString& name, const QString& source, int width, int height, const QString& title);
    // Submits the form as the browser would, without the page's submit handlers.
    void SubmitForm(const QString& name);
    // Loads the answer of a POST of body to url.
    void PostBody(const QUrl& url, const QByteArray& body, const QByteArray& contentType);

Q_SIGNALS:
    void ElementClicked(const QString& id, int width, int height);

private:
    void Run(const QString& code, const QJsonValue& args, const TAnswer& done = {});
};
