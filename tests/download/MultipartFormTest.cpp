#include "core/Exception.h"
#include "download/MultipartForm.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <functional>

TEST(MultipartFormTest, FieldsThenNumberedFilesTypedByTheirExtension)
{
    TSandbox box;
    const QString photo = box.Write(u"thumbs/AbC.jpg"_qs, QByteArray("\xFF\xD8jpeg\r\n--bytes", 15));
    const QString data = box.Write(u"thumbs/raw.unknownext"_qs, "raw");
    const QByteArray body = MultipartFormBody({u"prj_id"_qs, u"note"_qs}, {u"4711"_qs, u"caf\u00e9"_qs},
                                              {u"thumbs[]"_qs, u"thumbs[]"_qs}, {photo, data});
    const QByteArray b = "---------------------------123456789";
    EXPECT_EQ(body,
              "--" + b + "\r\nContent-Disposition: form-data; name=\"prj_id\"\r\n\r\n4711\r\n"
              "--" + b + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\ncaf\xE9\r\n"
              "--" + b + "\r\nContent-Disposition: form-data; name=\"thumbs[]\"; filename=\"001-AbC.jpg\"\r\n"
              "Content-Type: image/jpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n"
              + QByteArray("\xFF\xD8jpeg\r\n--bytes", 15) + "\r\n"
              "--" + b + "\r\nContent-Disposition: form-data; name=\"thumbs[]\"; filename=\"002-raw.unknownext\"\r\n"
              "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\nraw\r\n"
              "--" + b + "--\r\n");
    EXPECT_EQ(MultipartContentType(), "multipart/form-data; boundary=" + b);
}

TEST(MultipartFormTest, RefusesUnpairedListsAndMissingFiles)
{
    const auto message = [](const std::function<void()>& code) {
        try {
            code();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { MultipartFormBody({u"a"_qs}, {}, {}, {}); }),
              u"UploadFilesHttpPost: Names and Values must have the same length."_qs);
    EXPECT_EQ(message([] { MultipartFormBody({}, {}, {u"thumbs[]"_qs}, {}); }),
              u"UploadFilesHttpPost: FileNames and FileValues must have the same length."_qs);
    EXPECT_FALSE(message([] { MultipartFormBody({}, {}, {u"thumbs[]"_qs}, {u"/nonexistent/x.jpg"_qs}); }).isEmpty());
}
