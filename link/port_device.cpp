#include "link/port_device.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "link/port_lock.h"

namespace thermo {

namespace {

bool inGroup(gid_t gid) {
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    }
    return false;
}

// Why the user may not open a device: the serial group they lack, or a
// group joined since they logged in (membership starts with the session).
std::string permissionHint(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || geteuid() == 0 || inGroup(st.st_gid)) return {};
    std::string groupName = std::to_string(st.st_gid);
    bool listed = false;
    if (const group* gr = getgrgid(st.st_gid)) {
        groupName = gr->gr_name;
        const passwd* pw = getpwuid(getuid());
        for (char** member = gr->gr_mem; pw != nullptr && member && *member; ++member) {
            if (std::strcmp(*member, pw->pw_name) == 0) listed = true;
        }
    }
    if (listed) return "group " + groupName + " takes effect after logging in again";
    return "the user is not in group " + groupName;
}

// The UART type the kernel reports for a serial_core port ("0" is
// PORT_UNKNOWN: no hardware answers there); empty for other ttys (USB,
// pseudo-terminals), which have no such attribute.
std::string uartType(dev_t rdev) {
    const std::string file = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                             std::to_string(minor(rdev)) + "/type";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[16] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::string type(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
    return type;
}

SystemError invalidName(std::string operation) {
    return SystemError{ErrorKind::InvalidName, 0, std::move(operation)};
}

SystemError noHardwareError(const PortDevice& device) {
    return SystemError{ErrorKind::NotFound, ENODEV,
                       "open " + device.label() + " (no serial port hardware there)"};
}

}  // namespace

std::string PortDevice::label() const {
    return configuredPath == path ? path : configuredPath + " -> " + path;
}

Result<PortDevice> findPortDevice(const std::string& name, const PortPathResolver& resolver) {
    const std::optional<std::string> configured = resolver ? resolver(name) : std::nullopt;
    if (!configured || configured->empty()) {
        return invalidName("no device configured for " + name);
    }
    PortDevice device;
    device.configuredPath = *configured;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(configured->c_str(), nullptr),
                                                     &std::free);
    if (!real) return systemErrorFromErrno(errno, "open " + *configured);
    device.path = real.get();
    struct stat st {};
    if (::stat(device.path.c_str(), &st) != 0) {
        return systemErrorFromErrno(errno, "open " + device.label());
    }
    if (!S_ISCHR(st.st_mode))
        return invalidName("open " + device.label() + " (not a serial device)");
    device.rdev = st.st_rdev;
    return device;
}

SystemError portOpenError(const PortDevice& device, int errnum) {
    if (errnum == EBUSY) return portBusyError(device, 0);
    std::string operation = "open " + device.label();
    // The file's mode refuses with EACCES; EPERM comes from elsewhere (a
    // service's device policy), where the device's group says nothing.
    if (errnum == EACCES) {
        const std::string hint = permissionHint(device.path);
        if (!hint.empty()) operation += " (" + hint + ")";
    }
    return systemErrorFromErrno(errnum, std::move(operation));
}

SystemError portBusyError(const PortDevice& device, pid_t owner) {
    std::string operation = "open " + device.label();
    operation += owner > 0 ? " (held by process " + std::to_string(owner) + ")"
                           : " (held by another program)";
    return SystemError{ErrorKind::Busy, EBUSY, std::move(operation)};
}

Status accessPortDevice(const PortDevice& device) {
    if (::faccessat(AT_FDCWD, device.path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
        return portOpenError(device, errno);
    if (uartType(device.rdev) == "0") return noHardwareError(device);
    if (const std::optional<pid_t> owner = uucpLockOwner(device.path)) {
        return portBusyError(device, *owner);
    }
    return success();
}

Status probePortDevice(const PortDevice& device) {
    if (const std::optional<pid_t> owner = uucpLockOwner(device.path)) {
        return portBusyError(device, *owner);
    }
    int fd = -1;
    do {
        fd = ::open(device.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return portOpenError(device, errno);
    // A port the kernel lists but no UART answers (the ttyS nodes of a PC
    // without serial ports): there is nothing to talk to.
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN) {
        ::close(fd);
        return noHardwareError(device);
    }
    // Root's open passes another opener's TIOCEXCL; asking for it keeps
    // root from sharing a port with a program that uses neither lock, and
    // makes root see what an ordinary user's open meets as EBUSY.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ::close(fd);
        return portBusyError(device, 0);
    }
    // The lock comes with this open file description and goes with it, so
    // closing the probe releases it; nothing else of the device changes.
    const Status unlocked = probeDescriptorLock(fd, device.label());
    ::close(fd);
    if (lockHeldElsewhere(unlocked)) return portBusyError(device, 0);
    return unlocked;
}

}  // namespace thermo
