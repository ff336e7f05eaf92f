#pragma once
// Paths that come through Qt (an open-file dialog's picks, dropped files) as the system's own
// bytes, in the program's form ("C:\x" on Windows).
#include <QString>
#include <QUrl>
#include <string>

namespace corvane::platform {

// On Linux a file name that is not valid UTF-8 reaches Qt with U+FFFD in place of its bad
// bytes; such a path is taken as the one file of its folder whose name Qt shows that way
// (when there is exactly one), so the program opens the file that was picked. On Windows
// paths are UTF-16 and come through whole.
std::string PathFromQt(const QString& path);
// A dropped file's path: the bytes its URL carries percent-encoded where they name a file
// (a name that is not UTF-8 among them), else PathFromQt of its local file.
std::string PathFromUrl(const QUrl& url);

}  // namespace corvane::platform
