/*
 * Lets a test build std::string paths inside a QTemporaryDir and write, read, list and stat files.
 * The helpers that take a path are static and work on it as given, so a name inside the directory
 * first goes through file() or the slash operator.
 */
#pragma once
// A scratch directory for one test, removed with everything in it, with
// small file helpers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace thermo::testing {

struct TempDir {
    QTemporaryDir dir;

    std::string path() const { return dir.path().toStdString(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }

    static void write(const std::string& path, const std::string& contents) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        ASSERT_TRUE(out.good()) << path;
    }
    static std::string read(const std::string& path) { return readFile(path); }
    // Names in a directory, hidden ones included, sorted.
    std::vector<std::string> entries() const { return entries(path()); }
    static std::vector<std::string> entries(const std::string& directory) {
        std::vector<std::string> names;
        const QDir listed(QString::fromStdString(directory));
        for (const QString& name : listed.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot))
            names.push_back(name.toStdString());
        // Orders by byte value, so "B" comes before "a", and tests can compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Looks at a symbolic link itself, not its target. The result carries the file type bits
    // beside the permissions; 0 means lstat failed.
    static mode_t mode(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return 0;
        return st.st_mode;
    }
};

}  // namespace thermo::testing
