/*
 * Writes a marker byte into the sensor's TH register and judges later blocks by it. setUp moves
 * the state to Held, or to NotKept after repeated failures; check, conversionSince and seen then
 * use what setUp recorded, and have nothing to say in any other state.
 */
#include "measure/power_on_marker.h"

#include "link/one_wire_link.h"

namespace thermo {

bool PowerOnMarker::setUp(OneWireLink& link, bool& notKeptNow, const SensorAddress& address) {
    notKeptNow = false;
    const std::optional<Scratchpad> before = readScratchpad(link, address);
    if (!before) return false;
    // A damaged block says nothing of TL and the configuration: next cycle.
    if (!scratchpadFault(*before)) {
        // A TH of 0xA5 gets 0x96, any other gets 0xA5, so an unchanged old byte never passes for
        // the new marker.
        const std::uint8_t marker = (*before)[kThByte] == kMarkerA ? kMarkerB : kMarkerA;
        if (!writeScratchpad(link, marker, (*before)[kTlByte], (*before)[kConfigurationByte],
                             address))
            return false;
        const std::optional<Scratchpad> after = readScratchpad(link, address);
        if (!after) return false;
        if (!scratchpadFault(*after)) {
            if ((*after)[kThByte] == marker && (*after)[kTlByte] == (*before)[kTlByte] &&
                (*after)[kConfigurationByte] == (*before)[kConfigurationByte]) {
                state_ = State::Held;
                value_ = marker;
                tl_ = (*after)[kTlByte];
                config_ = (*after)[kConfigurationByte];
                notKept_ = 0;
                registerAtSetup_ = rawSixteenths(*after);
                // Anything but the power-on value came from a conversion.
                converted_ = registerAtSetup_ != kPowerOnSixteenths;
                // An unanswered power question counts as not externally powered, so the status
                // slots then prove no conversion.
                externalPower_ = readsExternalPower(link, address).value_or(false);
            } else if (++notKept_ >= kNotKeptLimit) {
                state_ = State::NotKept;
                notKeptNow = true;
            }
        }
    }
    // True says only that the resets were answered; after a damaged block the state is unchanged
    // and the setup has to be repeated.
    return true;
}

std::optional<bool> PowerOnMarker::check(const Scratchpad& pad) const {
    if (state_ != State::Held) return std::nullopt;
    return pad[kThByte] == value_;
}

bool PowerOnMarker::conversionSince(const Scratchpad& pad, bool statusDone) const {
    if (state_ != State::Held) return false;
    return converted_ || rawSixteenths(pad) != registerAtSetup_ || (externalPower_ && statusDone);
}

void PowerOnMarker::seen(const Scratchpad& pad, bool statusDone) {
    if (state_ == State::Held && pad[kThByte] == value_ && conversionSince(pad, statusDone))
        converted_ = true;
}

}  // namespace thermo
