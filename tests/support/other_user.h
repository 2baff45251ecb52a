#pragma once
// Running a piece of a test as an ordinary user, in a child process, and
// making files that belong to other users. The tests run as root in CI, and
// root passes every permission check; a child that gives up root with
// setresuid is held to them like anyone else. Without root none of this is
// possible: the callers skip, saying so.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace thermo::testing {

// Users without an account on most systems; ids are all the kernel needs.
inline constexpr uid_t kOrdinaryUser = 65534;  // nobody
inline constexpr uid_t kOtherUser = 65533;

inline bool canActAsOtherUsers() { return ::geteuid() == 0; }

// Makes this process `uid` (and group `uid`) with no supplementary groups;
// for a child process only, since there is no way back.
inline bool becomeUser(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// Runs `body` in a child process as `uid` (and group `uid`), with no
// supplementary groups, and returns its result: `body`'s return value (0 to
// 250), 251 when the change of user failed, or 128 + the signal that ended it.
inline int runAsUser(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!becomeUser(uid)) ::_exit(251);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives `path` (a link itself, not what it leads to) to `uid`.
inline bool giveTo(const std::string& path, uid_t uid) {
    return ::lchown(path.c_str(), uid, uid) == 0;
}

}  // namespace thermo::testing
