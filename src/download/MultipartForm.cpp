/*
 * Builds a multipart/form-data body in memory. Each plain field and then each file, read whole
 * from disk, becomes one part, opened by the shared boundary line and ended by CR LF, with a final
 * boundary ending in "--". Text is converted to the code page with ToAnsi before it joins the
 * bytes.
 */
#include "download/MultipartForm.h"

#include "core/AnsiCodec.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "download/MimeTypes.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray Quoted(const QString& text)
{
    return '"' + ToAnsi(text) + '"';
}

} // namespace

QByteArray MultipartContentType()
{
    return "multipart/form-data; boundary=" + MultipartBoundary;
}

QByteArray MultipartFormBody(const QStringList& names, const QStringList& values, const QStringList& fileNames,
                             const QStringList& filePaths)
{
    // Both pair checks come before any file is opened, so a bad call reads nothing.
    if (names.size() != values.size())
        throw Exception(QStringLiteral("UploadFilesHttpPost: Names and Values must have the same length."));
    if (fileNames.size() != filePaths.size())
        throw Exception(QStringLiteral("UploadFilesHttpPost: FileNames and FileValues must have the same length."));

    QByteArray body;
    for (qsizetype i = 0; i < names.size(); ++i) {
        body += "--" + MultipartBoundary + "\r\n";
        // One header line: a name on a line of its own is no header, and servers drop the field.
        body += "Content-Disposition: form-data; name=" + Quoted(names[i]) + "\r\n";
        body += "\r\n";
        body += ToAnsi(values[i]) + "\r\n";
    }
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        QFile file(filePaths[i]);
        OpenForReading(file);
        // The 1-based position, padded to three digits, prefixes the file's own name: the first
        // file "/tmp/a.png" is sent as "001-a.png".
        const QString shownName = QStringLiteral("%1-%2").arg(i + 1, 3, 10, QLatin1Char('0')).arg(QFileInfo(filePaths[i]).fileName());
        QString type = MimeTypes().Get(filePaths[i]);
        if (type.isEmpty())
            type = QStringLiteral("application/octet-stream");
        body += "--" + MultipartBoundary + "\r\n";
        body += "Content-Disposition: form-data; name=" + Quoted(fileNames[i]) + "; filename=" + Quoted(shownName) + "\r\n";
        body += "Content-Type: " + ToAnsi(type) + "\r\n";
        body += "Content-Transfer-Encoding: binary\r\n";
        body += "\r\n";
        // The file's bytes follow unchanged, as the binary transfer encoding declares.
        body += file.readAll() + "\r\n";
    }
    body += "--" + MultipartBoundary + "--\r\n";
    return body;
}
