#pragma once
#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "config/ui/ConfigMenu.h"
#include "config/ui/FileFrm.h"
#include "support/WindowFixture.h"

namespace vt::test {

// The main window in a fresh working directory, with helpers for the files
// there and the boxes shown.
class ConfigFixture : public WindowFixture {
protected:
    static void Put(const QString& name, const QByteArray& bytes) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file from its lines, each ended by CR LF.
    static void PutLines(const QString& name, const std::vector<std::string>& lines) {
        QByteArray bytes;
        for (const auto& l : lines) bytes += QByteArray::fromStdString(l) + "\r\n";
        Put(name, bytes);
    }
    static QByteArray Slurp(const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool Exists(const QString& name) { return QFile::exists(name); }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes->shown) texts.push_back(b.text);
        return texts;
    }
    std::string pointerFile() const { return frm->st.LastCfgPointerFile; }
};

} // namespace vt::test
