#pragma once
// The two ways a serial device is held against other openers here.
//
// UUCP lock files ("LCK..ttyS0" in /var/lock and its fallbacks) are what
// QSerialPort, minicom and friends leave; they are named after the path a
// program opened, so a device reached through a link can carry a lock under
// another name. flock() on the open descriptor is tied to the device itself
// (its open file description), whichever name reached it, and binds root as
// well, who passes TIOCEXCL.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/result.h"

namespace thermo {

// Every lock file name a program may use for `devicePath` ("/dev/pts/3" ->
// ".../LCK..pts_3"), in the directories QSerialPort searches, in its order.
std::vector<std::string> uucpLockFileCandidates(const std::string& devicePath);

// The process that holds a UUCP lock on `devicePath`, if one of the
// candidate files is held: flock()ed by its writer (QLockFile does), or
// naming a process that still runs (and, where the file names its program
// as QLockFile's do, runs that program). Stale files do not count: the next
// opener clears them.
[[nodiscard]] std::optional<pid_t> uucpLockOwner(const std::string& devicePath);

// The program name a QLockFile-style lock file gives on its second line;
// empty for one-line (lockdev) files.
std::string lockFileProgram(const std::string& contents);

// The process id a lock file names: the first number in it (QLockFile writes
// "pid\napp\nhost\n", lockdev a right-aligned "%10d\n").
[[nodiscard]] std::optional<pid_t> parseLockFileOwner(const std::string& contents);

// How long an open waits for a lock another copy's open holds for an
// instant, measured on the steady clock.
inline constexpr std::chrono::milliseconds kLockPatience{100};

// Takes an exclusive flock on `fd`, the device `what` names. On failure
// the errno as "lock <what>" (EWOULDBLOCK, see lockHeldElsewhere, when
// another open of the device still holds it once `patience` has passed).
// Another copy's open checks a device under a shared lock for an instant;
// that is waited out, a holder's lock is not. `refused`, when set, runs after
// the first refusal (before any wait).
Status lockDescriptor(int fd, const std::string& what,
                      std::chrono::steady_clock::duration patience = kLockPatience,
                      const std::function<void()>& refused = {});

// Whether someone holds an exclusive flock on the file of `fd`: tried with a
// shared lock, so that two copies probing at the same moment do not take
// each other for holders. Succeeds when free; the lock taken goes with the
// descriptor.
Status probeDescriptorLock(int fd, const std::string& what);

// Whether a lock failed because another open holds the lock.
[[nodiscard]] bool lockHeldElsewhere(const Status& locked);

}  // namespace thermo
