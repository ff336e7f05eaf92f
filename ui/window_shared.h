#pragma once
// What the window's rooms share: the caption of its messages and the path form of the list.
#include <QDir>
#include <QString>
#include <string>

namespace corvane::ui {

inline constexpr char kPromptCaption[] = "Prompt";

// A path from Qt ("C:/x" on Windows) in the form the engine and the list use ("C:\x").
inline std::string NativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

}  // namespace corvane::ui
