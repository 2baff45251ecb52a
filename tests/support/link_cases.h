#pragma once
// Symbolic links at the path of a file the program writes, as a neighbour
// could lay them: the same table for the weather report and the settings
// file. A link is followed only where the kernel's fs.protected_symlinks rule
// would let the writing user follow it (and root is held to that rule too);
// otherwise the write fails with the file's usual message and nothing is
// touched, least of all the file the link points at.
//
// Each case is run twice: as root in the test process, and as an ordinary
// user in a child process, with the links' owners chosen relative to the
// writer.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/other_user.h"

namespace thermo::testing {

// Writes the program's file at `path`: 0 when written, the errno when the
// write failed; 255 when it failed with EACCES but not with the file's usual
// message for it.
using FileWriter = std::function<int(const std::string& path)>;

inline constexpr char kPrecious[] = "precious data";

struct LinkLayout {
    std::string root;  // 0755, root's
    uid_t me = 0, them = 0;
    std::string home() const { return root + "/home"; }      // 0755, the writer's
    std::string shared() const { return root + "/shared"; }  // 1777, root's
    std::string theirs() const { return root + "/theirs"; }  // 1777, another user's
    std::string precious() const { return home() + "/precious"; }
};

struct LinkCase {
    const char* name;
    // Lays out the links; returns the path to write.
    std::function<std::string(const LinkLayout&)> lay;
    bool followed;
    // The file that receives the contents when the link is followed.
    std::function<std::string(const LinkLayout&)> receiver;
};

inline bool makeLink(const std::string& target, const std::string& at, uid_t owner) {
    return ::symlink(target.c_str(), at.c_str()) == 0 && giveTo(at, owner);
}

inline std::vector<LinkCase> linkCases() {
    const auto precious = [](const LinkLayout& l) { return l.precious(); };
    return {
        {"own link in own folder",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("precious", l.home() + "/wx", l.me));
             return l.home() + "/wx";
         },
         true, precious},
        {"own link in a shared sticky folder",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("../home/precious", l.shared() + "/wx", l.me));
             return l.shared() + "/wx";
         },
         true, precious},
        {"another user's link in a shared sticky folder",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink(l.precious(), l.shared() + "/wx", l.them));
             return l.shared() + "/wx";
         },
         false, precious},
        {"the folder owner's link in its sticky folder",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("../home/precious", l.theirs() + "/wx", l.them));
             return l.theirs() + "/wx";
         },
         true, precious},
        {"another user's link in a folder that is not shared",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("precious", l.home() + "/wx", l.them));
             return l.home() + "/wx";
         },
         true, precious},
        {"own dangling link",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("new", l.home() + "/wx", l.me));
             return l.home() + "/wx";
         },
         true, [](const LinkLayout& l) { return l.home() + "/new"; }},
        {"another user's dangling link in a shared sticky folder",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("../home/new", l.shared() + "/wx", l.them));
             return l.shared() + "/wx";
         },
         false, [](const LinkLayout& l) { return l.home() + "/new"; }},
        {"own link to own link",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("hop", l.home() + "/wx", l.me));
             EXPECT_TRUE(makeLink("precious", l.home() + "/hop", l.me));
             return l.home() + "/wx";
         },
         true, precious},
        {"own link to another user's link in a shared sticky folder",
         [](const LinkLayout& l) {
             EXPECT_TRUE(makeLink("../shared/hop", l.home() + "/wx", l.me));
             EXPECT_TRUE(makeLink("../home/precious", l.shared() + "/hop", l.them));
             return l.home() + "/wx";
         },
         false, precious},
    };
}

inline bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline QStringList namesIn(const std::string& folder) {
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

inline void layOut(const LinkLayout& l) {
    ASSERT_EQ(::chmod(l.root.c_str(), 0755), 0);
    for (const auto& [dir, mode, owner] : {std::tuple{l.home(), 0755, l.me},
                                           {l.shared(), 01777, uid_t(0)},
                                           {l.theirs(), 01777, l.them}}) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chown(dir.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);  // after chown, which may clear bits
    }
    writeFile(l.precious(), kPrecious);
    ASSERT_EQ(::chown(l.precious().c_str(), l.me, l.me), 0);
}

// The table, as root and as an ordinary user.
inline void checkLinkCases(const FileWriter& write) {
    if (!canActAsOtherUsers()) GTEST_SKIP() << "making other users' links needs root";
    for (const bool asRoot : {true, false}) {
        for (const LinkCase& c : linkCases()) {
            SCOPED_TRACE(std::string(c.name) + (asRoot ? ", as root" : ", as an ordinary user"));
            QTemporaryDir dir;
            LinkLayout l{dir.path().toStdString(), asRoot ? uid_t(0) : kOrdinaryUser,
                         asRoot ? kOrdinaryUser : kOtherUser};
            layOut(l);
            const std::string path = c.lay(l);
            const QStringList before[] = {namesIn(l.home()), namesIn(l.shared()),
                                          namesIn(l.theirs())};
            const int result = asRoot ? write(path) : runAsUser(l.me, [&] { return write(path); });
            const std::string receiver = c.receiver(l);
            EXPECT_TRUE(isLink(path)) << "the link must stay a link";
            if (c.followed) {
                EXPECT_EQ(result, 0);
                const std::string now = readFile(receiver);
                EXPECT_FALSE(now.empty());
                EXPECT_NE(now, kPrecious);
            } else {
                EXPECT_EQ(result, EACCES);
                if (receiver == l.precious())
                    EXPECT_EQ(readFile(receiver), kPrecious);
                else
                    EXPECT_FALSE(exists(receiver));
            }
            // Nothing left behind, nothing else created.
            QStringList home = before[0];
            if (c.followed && !before[0].contains(QStringLiteral("new")) &&
                receiver == l.home() + "/new")
                home.append(QStringLiteral("new"));
            home.sort();
            EXPECT_EQ(namesIn(l.home()), home);
            EXPECT_EQ(namesIn(l.shared()), before[1]);
            EXPECT_EQ(namesIn(l.theirs()), before[2]);
        }
    }
}

// A neighbour swaps the path between a plain file and a link of theirs to
// the precious file, as fast as they can, while the program writes it: the
// link is never followed, whatever the timing.
inline void checkSwappedLink(const FileWriter& write, int writes = 300) {
    if (!canActAsOtherUsers()) GTEST_SKIP() << "making other users' links needs root";
    QTemporaryDir dir;
    LinkLayout l{dir.path().toStdString(), 0, kOrdinaryUser};
    layOut(l);
    const std::string path = l.shared() + "/wx";
    writeFile(path, "plain");
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread neighbour([&] {
        const std::string link = l.shared() + "/.evil-link", plain = l.shared() + "/.evil-file";
        while (!stop) {
            writeFile(plain, "plain");
            ::unlink(link.c_str());
            if (makeLink(l.precious(), link, l.them)) ::rename(link.c_str(), path.c_str());
            std::this_thread::yield();
            ::rename(plain.c_str(), path.c_str());
            std::this_thread::yield();
            ++swaps;
        }
    });
    int written = 0, refused = 0, other = 0;
    for (int i = 0; i < writes || swaps < writes; ++i) {
        // ELOOP: a link came in after every one of the writer's looks.
        const int result = write(path);
        (result == 0 ? written : result == EACCES || result == ELOOP ? refused : other)++;
    }
    stop = true;
    neighbour.join();
    EXPECT_EQ(readFile(l.precious()), kPrecious);
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(other, 0) << written << " written, " << refused << " refused";
}

}  // namespace thermo::testing
