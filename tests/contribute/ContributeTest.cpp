/*
 * Drives the project-sharing dialog against a local HTTP test server that serves a fake
 * contribution page, a submit answer and an upload answer. The fixture points the repository URL
 * at that server, collects error messages through the message handler and adds downloaded pictures
 * to a project. Helpers run JavaScript in the dialog's page and wait for the asynchronous result,
 * read element attributes, count filled thumbnail slots and find the requests the server received.
 * The first test follows the whole path: the form is filled, a thumbnail is swapped, a short title
 * is refused, the form is sent, the thumbnails are uploaded as multipart and the dialog is closed.
 * The second test covers too few pictures and a submit answer with no upload address.
 */
#include "browser/FormPage.h"
#include "core/ProgramSettings.h"
#include "project/Project.h"
#include "support/HttpTestServer.h"
#include "support/Sandbox.h"
#include "ui/MessageBoxes.h"
#include "ui/frmContribute.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QUrlQuery>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// The repository's contribution page with slots preview slots; the form is sent to action.
QByteArray ContributionPage(int slots, const QByteArray& action)
{
    QByteArray images;
    for (int i = 1; i <= slots; ++i)
        images += "<img id=\"preview_image_" + QByteArray::number(i) + "\" width=\"120\" height=\"90\">";
    return "<html><head><title>Share a project</title></head><body>"
           "<form id=\"submit_form\" method=\"post\" action=\"" + action + "\">"
           "<input id=\"prj_title\" name=\"prj_title\">"
           "<select id=\"prj_id_cat\" name=\"prj_id_cat\"><option value=\"0\">-</option><option value=\"7\">Birds</option></select>"
           "<textarea id=\"prj_descr\" name=\"prj_descr\"></textarea>"
           "<input type=\"hidden\" name=\"prj_content\"><input type=\"hidden\" name=\"prj_md5\">"
           "<input type=\"hidden\" name=\"prj_file_types\"><input type=\"hidden\" name=\"prj_file_count\">"
           "<input type=\"hidden\" name=\"prj_avg_width\"><input type=\"hidden\" name=\"prj_avg_height\">"
           "<input type=\"hidden\" name=\"prj_total_size\">"
           + images +
           "<button id=\"btn_submit\" type=\"button\">Send</button><a id=\"btn_remake\" href=\"#\">Other pictures</a>"
           "</form><input type=\"hidden\" id=\"form_width\" value=\"640\"><input type=\"hidden\" id=\"form_height\" "
           "value=\"480\"></body></html>";
}

class ContributeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda runs only on the first SetUp in the process, so settings are loaded and
        // written once across all tests.
        static const bool loaded = [] {
            LoadProgramSettings();
            WriteProgramSettings();
            return true;
        }();
        (void)loaded;
        // The dialog builds its page address from this URL, so every request it makes goes to the
        // local server.
        Settings.RepositoryUrl = Server.Url("/repo");
        // Only error messages are kept, so a test can check both that an error appeared and its
        // exact text.
        SetMessageHandler([this](TMessageKind kind, const QString&, const QString& text) {
            if (kind == TMessageKind::Error)
                Errors << text;
            return true;
        });
        Project.SetTitle(u"Birds of the coast"_qs);
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it is removed before the fixture goes.
        SetMessageHandler({});
        Settings.RepositoryUrl.clear();
    }

    // A picture the project downloaded, listed with its size.
    void AddPicture(const QString& name, bool favorite = false)
    {
        QImage image(200, 150, QImage::Format_RGB32);
        // The hue comes from the name's hash taken modulo 360, which keeps it inside the valid hue
        // range and gives each named picture its own colour.
        image.fill(QColor::fromHsv(int(qHash(name) % 360), 200, 200));
        const QString path = Box.File(name);
        ASSERT_TRUE(image.save(path));
        // The recorded size of 200 by 150 matches the saved image.
        const int i = Project.FileList().AddRec(path, u"http://birds.example/"_qs + name, {}, 200, 150, false);
        Project.FileList().SetIsFav(i, favorite);
    }

    QVariant InPage(TfrmContribute& d, const QString& script)
    {
        std::optional<QVariant> result;
        // runJavaScript answers through a callback, so the result is held in an optional and
        // polled until it arrives; on timeout an empty QVariant is returned.
        d.Page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) { result = v; });
        WaitFor([&] { return result.has_value(); }, 10000);
        return result.value_or(QVariant());
    }
    QString Attribute(TfrmContribute& d, const QString& id, const char* name)
    {
        return InPage(d, QStringLiteral("document.getElementById('%1').%2").arg(id, QLatin1String(name))).toString();
    }
    static int Filled(const TfrmContribute& d)
    {
        // Counts the non-empty entries, which are the slots that already have a thumbnail file.
        return int(std::count_if(d.ThumbList().begin(), d.ThumbList().end(), [](const QString& f) { return !f.isEmpty(); }));
    }
    std::optional<TTestRequest> RequestTo(const QByteArray& path) const
    {
        // The first request with a matching path wins; an empty optional means the path was never
        // requested.
        for (const TTestRequest& r : Server.Requests())
            if (r.Path() == path)
                return r;
        return std::nullopt;
    }
    // The fields of a form the browser sent.
    static QUrlQuery Form(const QByteArray& body)
    {
        // Form encoding sends spaces as '+', which QUrlQuery does not decode. A literal plus
        // arrives as %2B, so replacing '+' first leaves it intact.
        return QUrlQuery(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    }
    void FillInValidForm(TfrmContribute& d)
    {
        // Fills all three visible fields and presses send in a single script.
        InPage(d, QStringLiteral("document.getElementById('prj_title').value = 'Coastal birds';"
                                   "document.getElementById('prj_id_cat').value = '7';"
                                   "document.getElementById('prj_descr').value = 'Gulls, terns and waders of the coast.';"
                                   "document.getElementById('btn_submit').click();"));
    }

    TSandbox Box;
    THttpTestServer Server;
    TVQProject Project;
    QStringList Errors;
};

TEST_F(ContributeTest, FillsTheFormChecksItSubmitsAndUploadsTheThumbnails)
{
    AddPicture(u"gull.png"_qs);
    AddPicture(u"tern.png"_qs);
    AddPicture(u"fav.png"_qs, true);
    AddPicture(u"heron.png"_qs);
    AddPicture(u"plover.png"_qs);
    Box.Write(u"notes.txt"_qs, "seen on Tuesday");
    Project.FileList().AddRec(Box.File(u"notes.txt"_qs), u"http://birds.example/notes.txt"_qs, {}, 0, 0, false);
    Server.On("/repo/contribute/", TTestReply::Text(ContributionPage(3, "/repo/submit")));
    Server.On("/repo/submit", TTestReply::Text("<html><body><input type=\"hidden\" id=\"prj_id\" value=\"4711\">"
                                               "<input type=\"hidden\" id=\"upload_images_url\" value=\"/repo/upload\">"
                                               "</body></html>"));
    Server.On("/repo/upload", TTestReply::Text("<html><body>Thank you <button id=\"btn_close\">Close</button></body></html>"));

    TfrmContribute d(&Project, nullptr, nullptr);
    d.show();
    // Three slots for five pictures; the favourite comes first, the notes never.
    ASSERT_TRUE(WaitFor([&] { return Filled(d) == 3; }, 20000));
    EXPECT_EQ(d.windowTitle(), u"Share a project"_qs);
    EXPECT_EQ(Attribute(d, u"prj_title"_qs, "value"), u"Birds of the coast"_qs);
    // The dialog takes its size from the page's hidden form_width and form_height inputs.
    EXPECT_TRUE(WaitFor([&] { return d.size() == QSize(640, 480); }));
    QStringList shown;
    for (int slot = 1; slot <= 3; ++slot) {
        const QString id = QStringLiteral("preview_image_%1").arg(slot);
        // Each filled slot gets a JPEG data URL, and its title carries the picture's file name.
        ASSERT_TRUE(WaitFor([&] { return Attribute(d, id, "src").startsWith(u"data:image/jpeg;base64,"); }));
        shown << Attribute(d, id, "title");
    }
    EXPECT_EQ(shown[0], u"fav.png"_qs);
    // Three distinct titles mean no picture fills two slots.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 3);
    EXPECT_FALSE(shown.contains(u"notes.txt"_qs));

    // Another look at a slot: a picture not shown yet, and the old thumbnail file goes.
    const QString oldThumb = d.ThumbList()[1];
    InPage(d, u"document.getElementById('preview_image_2').click()"_qs);
    // Slot 2 is index 1 in ThumbList.
    ASSERT_TRUE(WaitFor([&] { return d.ThumbList()[1] != oldThumb; }));
    EXPECT_FALSE(QFile::exists(oldThumb));
    EXPECT_TRUE(WaitFor([&] { return !shown.contains(Attribute(d, u"preview_image_2"_qs, "title")); }));

    // A short title is refused and gets the focus; nothing is sent.
    InPage(d, u"document.getElementById('prj_title').value = ' Bird '; document.getElementById('btn_submit').click()"_qs);
    ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }));
    EXPECT_EQ(Errors, QStringList{u"Please fill in the project title."_qs});
    EXPECT_TRUE(WaitFor([&] { return InPage(d, u"document.activeElement.id"_qs).toString() == u"prj_title"; }));
    // Without a submit request, the refused form reached the server neither before nor after the
    // error.
    EXPECT_FALSE(RequestTo("/repo/submit"));

    FillInValidForm(d);
    // The upload only follows a submit answer, so once it is seen both requests exist.
    ASSERT_TRUE(WaitFor([&] { return RequestTo("/repo/upload").has_value(); }, 20000));
    const QUrlQuery form = Form(RequestTo("/repo/submit")->Body);
    EXPECT_EQ(form.queryItemValue(u"prj_title"_qs, QUrl::FullyDecoded), u"Coastal birds"_qs);
    EXPECT_TRUE(form.queryItemValue(u"prj_content"_qs, QUrl::FullyDecoded).contains(u"Birds of the coast"_qs));
    // The text file adds "other" next to "images".
    EXPECT_EQ(form.queryItemValue(u"prj_file_types"_qs, QUrl::FullyDecoded), u"images,other"_qs);
    // All six file records are counted, the text file with them.
    EXPECT_EQ(form.queryItemValue(u"prj_file_count"_qs), u"6"_qs);
    EXPECT_EQ(form.queryItemValue(u"prj_avg_width"_qs), u"200"_qs);
    EXPECT_EQ(form.queryItemValue(u"prj_avg_height"_qs), u"150"_qs);
    EXPECT_EQ(form.queryItemValue(u"prj_md5"_qs), u"180000"_qs);
    EXPECT_EQ(form.queryItemValue(u"prj_total_size"_qs), u"0"_qs);
    // The id comes from the hidden prj_id input in the submit answer.
    EXPECT_EQ(d.ProjectId(), 4711);

    const TTestRequest upload = *RequestTo("/repo/upload");
    EXPECT_EQ(upload.Method, "POST");
    // In multipart bodies each part opens with two extra dashes before the boundary, which is why
    // the body lines below are longer than this header value.
    EXPECT_EQ(upload.Header("Content-Type"), "multipart/form-data; boundary=---------------------------123456789");
    EXPECT_EQ(upload.Header("Content-Length").toLongLong(), upload.Body.size());
    EXPECT_TRUE(upload.Body.startsWith("-----------------------------123456789\r\n"
                                       "Content-Disposition: form-data; name=\"prj_id\"\r\n\r\n4711\r\n"));
    for (int slot = 1; slot <= 3; ++slot) {
        const QByteArray name = QFileInfo(d.ThumbList()[slot - 1]).fileName().toUtf8();
        // Each part's file name is "00", then the slot number, then a dash and the thumbnail's
        // name, so slot 1 gives "001-" followed by the name.
        EXPECT_TRUE(upload.Body.contains("Content-Disposition: form-data; name=\"thumbs[]\"; filename=\"00"
                                         + QByteArray::number(slot) + "-" + name + "\"\r\nContent-Type: image/jpeg\r\n"))
            << slot;
    }
    // The closing delimiter adds "--" after the boundary.
    EXPECT_TRUE(upload.Body.endsWith("-----------------------------123456789--\r\n"));

    // The repository's close button ends the dialog.
    ASSERT_TRUE(WaitFor([&] { return Attribute(d, u"btn_close"_qs, "id") == u"btn_close"; }, 20000));
    // The click is repeated on every poll until the dialog is hidden.
    ASSERT_TRUE(WaitFor([&] {
        InPage(d, u"document.getElementById('btn_close').click()"_qs);
        return !d.isVisible();
    }));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The refused title is still the only error.
    EXPECT_EQ(Errors.size(), 1);
}

TEST_F(ContributeTest, FewPicturesFillFewSlotsAndAnAnswerWithoutUploadAddressIsReported)
{
    AddPicture(u"gull.png"_qs);
    AddPicture(u"tern.png"_qs);
    Server.On("/repo/contribute/", TTestReply::Text(ContributionPage(6, "/repo/submit")));
    Server.On("/repo/submit", TTestReply::Text("<html><body><input type=\"hidden\" id=\"prj_id\" value=\"99\"></body></html>"));

    std::optional<QStringList> thumbs;
    {
        TfrmContribute d(&Project, nullptr, nullptr);
        d.show();
        ASSERT_TRUE(WaitFor([&] { return Filled(d) == 2; }, 20000));
        // ThumbList has one entry per picture, not per slot: two here, even with six slots.
        EXPECT_EQ(d.ThumbList().size(), 2);
        // Slots beyond the picture count keep an empty src.
        EXPECT_TRUE(Attribute(d, u"preview_image_3"_qs, "src").isEmpty());
        FillInValidForm(d);
        ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }, 20000));
        EXPECT_EQ(Errors.first(),
                  u"The project repository accepted the project but did not say where to send its thumbnails, so "
                  "they were not sent."_qs);
        EXPECT_EQ(d.ProjectId(), 99);
        // The list is copied out because the dialog is destroyed at the end of this block.
        thumbs = d.ThumbList();
    }
    // The dialog takes its thumbnail files with it.
    for (const QString& thumb : *thumbs)
        EXPECT_FALSE(QFile::exists(thumb)) << thumb.toStdString();
}

} // namespace
