#pragma once
#include <QListWidget>
#include <QStringList>
#include <initializer_list>
#include <string>

#include "mmc/MmcMessages.h"

namespace vt::test {

// A message from its byte values.
inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string m;
    for (int b : bytes) m.push_back(static_cast<char>(b));
    return m;
}

// A message's bytes as the trace writes them: " F0 7F 0 6 3 F7".
inline std::string Hex(const std::string& m) { return mmc::TraceLine("", m); }

// The lines of a list box, first to last.
inline QStringList Lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

} // namespace vt::test
