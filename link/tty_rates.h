#pragma once
// Switching a tty between the link's two rates with one system call each.
// The line settings are read from the descriptor once; every switch then
// hands the kernel its own structure, the read settings with the new rate
// and character size. (The C library's tcsetattr reads the settings back
// after setting them, and a caller's tcgetattr before it makes three calls
// of each switch.) A rate that is set already costs nothing, and a switch
// can discard the unread input in the same call.

#include <array>
#include <cstdint>
#include <optional>

namespace thermo {

class TtyRates {
  public:
    // Forgets what it read: the next switch is on a new descriptor.
    void reset() {
        base_.reset();
        current_.reset();
    }
    // `baud` and `dataBits` on `fd` from the next byte on. False when the
    // rate has no constant of its own or the kernel refuses; the settings
    // are then unknown until the next reset().
    bool apply(int fd, std::int32_t baud, std::int32_t dataBits);
    // Like apply(), and also discards what was received and not read, in
    // the same call. The kernel first waits until the output is sent: only
    // for a caller that knows nothing is left to send (every byte written
    // has come back as an echo), so that the wait is none. False, with
    // nothing discarded, when the mode is set already (there is nothing to
    // gain) or cannot be set this way.
    bool applyAndDiscardInput(int fd, std::int32_t baud, std::int32_t dataBits);

  private:
    bool set(int fd, std::int32_t baud, std::int32_t dataBits, unsigned long request);

    struct Mode {
        std::int32_t baud;
        std::int32_t dataBits;
        bool operator==(const Mode&) const = default;
    };
    // The kernel's termios, as bytes: its layout is not the C library's.
    static constexpr std::size_t kSize = 64;
    std::optional<std::array<unsigned char, kSize>> base_;
    std::optional<Mode> current_;
};

}  // namespace thermo
