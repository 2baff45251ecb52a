#include "sim/pty_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace thermo {

namespace {

constexpr std::pair<speed_t, std::int32_t> kSpeeds[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::int32_t baudFromSpeed(speed_t speed) {
    for (const auto& [code, baud] : kSpeeds)
        if (code == speed) return baud;
    return 0;
}

LineSettings lineSettingsFromTermios(const termios& tio) {
    LineSettings line;
    line.txBaud = baudFromSpeed(cfgetospeed(&tio));
    // An input rate of 0 means "the same as the output rate".
    const speed_t in = cfgetispeed(&tio);
    line.rxBaud = in == B0 ? line.txBaud : baudFromSpeed(in);
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        default:
            line.dataBits = 8;
            break;
    }
    if (tio.c_cflag & PARENB) {
        const bool odd = (tio.c_cflag & PARODD) != 0;
        if (tio.c_cflag & CMSPAR)
            line.parity = odd ? Parity::Mark : Parity::Space;
        else
            line.parity = odd ? Parity::Odd : Parity::Even;
    }
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

std::optional<std::uint8_t> deliveredByte(const ReceivedFrame& frame, const termios& tio) {
    if (!(tio.c_cflag & CREAD)) return std::nullopt;
    // A UART driver flags bad frames only when asked to check them; a mark
    // sequence (PARMRK) cannot be passed through a pseudo-terminal, whose
    // line discipline would double its 0xFF, so a flagged frame reads as 0.
    const bool bad = frame.parityError || frame.framingError;
    if (bad && (tio.c_iflag & INPCK)) {
        if (tio.c_iflag & IGNPAR) return std::nullopt;
        return std::uint8_t{0};
    }
    return frame.byte;
}

PtyServer::PtyServer(AdapterBus& bus, EchoTiming& timing, MicrosClock nowUs)
    : bus_(bus), timing_(timing), nowUs_(nowUs) {}

PtyServer::~PtyServer() {
    if (watch_ >= 0) ::close(watch_);
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool PtyServer::open(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = errnoText("posix_openpt");
        return false;
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = errnoText("grantpt/unlockpt");
        return false;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error = errnoText("ptsname");
        return false;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = errnoText(("open " + slavePath_).c_str());
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        error = errnoText("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    ::cfsetspeed(&tio, B9600);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = errnoText("tcsetattr");
        return false;
    }
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = errnoText("fcntl O_NONBLOCK");
        return false;
    }
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || ::inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
        error = errnoText(("watch " + slavePath_).c_str());
        return false;
    }
    return true;
}

void PtyServer::onMasterReadable() {
    std::uint8_t buffer[512];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN, or EIO while nobody (not even we) holds the slave
    const std::uint64_t now = nowUs_();
    for (ssize_t i = 0; i < n; ++i) {
        // The line settings the byte was sent with: what the client has set
        // on the slave now.
        termios tio{};
        if (::tcgetattr(slave_, &tio) != 0) continue;
        const LineSettings line = lineSettingsFromTermios(tio);
        ++counters_.bytes;
        counters_.lastBaud = line.txBaud;
        const double frameUs = line.txBaud > 0 ? AdapterBus::frameMicros(line) : 0.0;
        if (line.txBaud > 0 && buffer[i] == 0xF0 && 5e6 / line.txBaud >= AdapterBus::kResetMinUs)
            ++counters_.resets;

        const std::optional<ReceivedFrame> frame = bus_.exchangeFrame(buffer[i], line);
        // The byte occupies the wire whether or not anything answers. Without
        // wire time a client may send faster than the wire would carry: that
        // backlog must not hold up every echo once wire time is switched on.
        if (!timing_.wireTime) wireFreeUs_ = now;
        wireFreeUs_ = std::max(wireFreeUs_, now) + static_cast<std::uint64_t>(std::lround(frameUs));
        if (!frame) continue;
        const std::optional<std::uint8_t> byte = deliveredByte(*frame, tio);
        if (!byte) continue;
        std::uint64_t due = timing_.wireTime ? wireFreeUs_ : now;
        due += std::uint64_t{timing_.latencyMs} * 1000;
        due = std::max(due, lastDueUs_);  // echoes keep their order
        lastDueUs_ = due;
        pending_.push_back({*byte, due});
    }
    writeDueEchoes();
}

void PtyServer::writeDueEchoes() {
    const std::uint64_t now = nowUs_();
    std::uint8_t out[512];
    std::size_t count = 0;
    while (!pending_.empty() && pending_.front().dueUs <= now && count < sizeof out) {
        out[count++] = pending_.front().byte;
        pending_.pop_front();
    }
    if (count == 0) return;
    const ssize_t written = ::write(master_, out, count);
    // A receive buffer the client does not empty overflows, as a UART's would.
    const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
    counters_.dropped += count - taken;
    if (!pending_.empty() && pending_.front().dueUs <= now) writeDueEchoes();
}

std::optional<std::uint64_t> PtyServer::microsToNextEcho() const {
    if (pending_.empty()) return std::nullopt;
    const std::uint64_t now = nowUs_();
    const std::uint64_t due = pending_.front().dueUs;
    return due > now ? due - now : 0;
}

void PtyServer::onWatchReadable() {
    alignas(inotify_event) char buffer[4096];
    bool sawClose = false;
    for (;;) {
        const ssize_t n = ::read(watch_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) ++clientOpens_;
            if (event->mask & IN_CLOSE) {
                clientOpens_ = std::max(0, clientOpens_ - 1);
                sawClose = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // inotify merges equal events that have not been read yet (two opens in
    // a row, say), so the count can come out low under load; the descriptors
    // the processes really hold decide.
    if (sawClose && clientOpens_ == 0 && !openedElsewhere()) clientGone();
}

bool PtyServer::openedElsewhere() const {
    struct stat slaveStat {};
    if (::fstat(slave_, &slaveStat) != 0) return false;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* process = ::readdir(proc);
        if (process == nullptr) break;
        const std::string pid = process->d_name;
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || pid == self)
            continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (fds == nullptr) continue;  // gone, or another user's
        while (const dirent* entry = ::readdir(fds)) {
            struct stat st {};
            if (entry->d_name[0] == '.') continue;
            // The device number alone is not enough: a container's own
            // devpts numbers its terminals from 0 as well.
            if (::stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == slaveStat.st_rdev && st.st_dev == slaveStat.st_dev) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

void PtyServer::clientGone() {
    // A serial port forgets its exclusive hold and its received bytes at the
    // last close. A pseudo-terminal kept open here would keep both, and a
    // client that took TIOCEXCL could then never open it again. Only the
    // echoes waiting for the old client go: a client that has opened the
    // port again meanwhile may already have sent its first byte, and that
    // must reach the bus.
    ::ioctl(slave_, TIOCNXCL);
    ::tcflush(slave_, TCIFLUSH);
    pending_.clear();
}

}  // namespace thermo
