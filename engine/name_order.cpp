/*
 * Orders list entries by the bytes of their names, ignoring ASCII case. Digits are not read as
 * numbers: "CAM10" sorts before "CAM2".
 */
#include "engine/name_order.h"

#include <algorithm>
#include <cstddef>

namespace corvane::engine {

namespace {

unsigned char FoldUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

int CompareText(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        const unsigned char ca = FoldUpper(static_cast<unsigned char>(a[i]));
        const unsigned char cb = FoldUpper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // One text starts the other: "cam1" against "CAM10" gives -1.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void SortByName(std::vector<ListEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const ListEntry& a, const ListEntry& b) {
        return CompareText(a.name, b.name) < 0;
    });
}

}  // namespace corvane::engine
