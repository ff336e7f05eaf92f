/*
 * Turns Qt's paths back into the bytes the file system uses. Outside Windows, a URL's decoded
 * bytes are tried first, and a path with U+FFFD is matched against the entries of its folder; what
 * stays unresolved is returned as Qt converted it.
 */
#include "platform/qt/qt_path.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"

namespace corvane::platform {

#if !defined(_WIN32)
namespace {

bool Exists(const std::string& path) {
    return FileExists(path) || DirectoryExists(path);
}

}  // namespace
#endif

std::string PathFromQt(const QString& path) {
    std::string bytes = QDir::toNativeSeparators(path).toStdString();
#if !defined(_WIN32)
    if (!path.contains(QChar::ReplacementCharacter) || Exists(bytes)) return bytes;
    const QFileInfo info(path);
    // The folder may hold bad bytes too, so it is resolved first, up to a parent without U+FFFD or
    // one that exists.
    const std::string folder = PathFromQt(info.path());
    const QString name = info.fileName();
    std::string found;
    int matches = 0;
    std::error_code error;
    // A folder that cannot be opened sets error and yields no entries, so matches stays 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string raw = entry.path().filename().native();
        if (QString::fromStdString(raw) != name) continue;
        found = raw;
        ++matches;
    }
    // Two names that Qt shows alike cannot be told apart: the path stays as Qt gave it.
    if (matches == 1) return (folder == "/" ? folder : folder + "/") + found;
#endif
    return bytes;
}

std::string PathFromUrl(const QUrl& url) {
#if !defined(_WIN32)
    if (url.isLocalFile()) {
        const std::string raw =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
        if (!raw.empty() && Exists(raw)) return raw;
    }
#endif
    return PathFromQt(url.toLocalFile());
}

}  // namespace corvane::platform
