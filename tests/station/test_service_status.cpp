// The status line systemctl shows for the service, for each state the
// station can be in.

#include <gtest/gtest.h>

#include "station/service_status.h"

namespace thermo {
namespace {

// Each row gives the station's facts and the whole line expected from them. A reading stands alone
// only while the port is held, the sensor answers and the reading was taken since this opening;
// otherwise it moves into brackets as the last one known.
TEST(ServiceStatus, SaysWhereTheStationIsAndWhatItLastRead) {
    // 21.4375 °C at 09:14; -0.5 °C at 23:05 (a minus sign with no tens).
    const StatusFacts::Latest warm{343, 9, 14};
    // -8 / 16 = -0.5, so the whole part is zero and the minus sign has to be kept separately.
    const StatusFacts::Latest frost{-8, 23, 5};
    struct Case {
        const char* name;
        // Rows name only the facts that matter to them; the rest keep their defaults, so {} is a
        // station with no port held or wanted.
        StatusFacts facts;
        const char* text;
    };
    // "reading" and "reopened, not read yet" differ only in latestOnThisOpen, which decides
    // between "21.4 °C at 09:14" and "measuring (last 21.4 °C at 09:14)". The pulled adapter has
    // that flag set too, yet its reading is bracketed, as no port is held.
    const Case cases[] = {
        {"nothing chosen", {}, "no port open"},
        {"saved port absent at the start", {.wantedPort = 2}, "COM2 not available, waiting for it"},
        {"adapter pulled",
         {.wantedPort = 1, .adapterGone = true, .latest = warm, .latestOnThisOpen = true},
         "COM1 adapter gone, waiting for it (last 21.4 °C at 09:14)"},
        {"opened, sensor not found yet",
         {.heldPort = 1, .wantedPort = 1},
         "on COM1, looking for the sensor"},
        {"measuring, nothing read yet",
         {.heldPort = 1, .wantedPort = 1, .measuring = true},
         "on COM1, measuring"},
        {"reading",
         {.heldPort = 1,
          .wantedPort = 1,
          .measuring = true,
          .latest = warm,
          .latestOnThisOpen = true},
         "on COM1, 21.4 °C at 09:14"},
        {"below zero",
         {.heldPort = 3,
          .wantedPort = 3,
          .measuring = true,
          .latest = frost,
          .latestOnThisOpen = true},
         "on COM3, -0.5 °C at 23:05"},
        {"sensor pulled",
         {.heldPort = 1,
          .wantedPort = 1,
          .measuring = true,
          .sensorSilent = true,
          .latest = warm,
          .latestOnThisOpen = true},
         "on COM1, no answer from the sensor (last 21.4 °C at 09:14)"},
        // Back after the adapter was gone: the old reading is not today's.
        {"reopened, not read yet",
         {.heldPort = 1, .wantedPort = 1, .measuring = true, .latest = warm},
         "on COM1, measuring (last 21.4 °C at 09:14)"},
        {"reopened, ROM code not read cleanly",
         {.heldPort = 1, .wantedPort = 1, .latest = warm},
         "on COM1, looking for the sensor (last 21.4 °C at 09:14)"},
    };
    // The expected texts hold a degree sign, two bytes in UTF-8, so reading them as Latin-1 would
    // make two characters of it.
    for (const Case& c : cases) EXPECT_EQ(statusText(c.facts), QString::fromUtf8(c.text)) << c.name;
}

}  // namespace
}  // namespace thermo
