/*
 * Gives the application a default font chosen from a list of sans faces when Qt cannot draw with
 * the system's own face; outside Windows the function is empty.
 */
#include "ui/default_font.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QStringList>

namespace corvane::ui {

const char* const kSansFaces[] = {"Segoe UI",    "Tahoma",          "Microsoft Sans Serif",
                                  "DejaVu Sans", "Liberation Sans", "Arial",
                                  nullptr};

void UseSansDefaultFont() {
#if defined(_WIN32)
    QFont font = QApplication::font();
    // The system's face stays where it is one the machine draws with.
    if (QFontInfo(font).family() == font.family()) return;
    QStringList faces;
    // The null at the end of the array stops this walk, so new faces go before it.
    for (const char* const* face = kSansFaces; *face != nullptr; ++face) faces << *face;
    font.setFamilies(faces);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
#endif
}

}  // namespace corvane::ui
