#pragma once
// The station's changes of state as log lines (see state/event_log.h):
//   <6>port COM1 opened: /dev/serial/by-id/usb-FTDI… (/dev/ttyUSB0)
//   <6>sensor on COM1: family 28H, serial 0000015B1CA2H, ROM CRC OK
//   <6>first reading on COM1: 21.5 °C   (the first after each open)
//   <4>no answer from the sensor on COM1
//   <6>sensor on COM1 answers again: 21.4 °C
//   <4>reading refused on COM1: scratchpad CRC error
//   <4>sensor on COM1 lost power during a conversion: the adapter's supply
//      is too weak; DTR must stay above 5.1 V, keep the cable short, check
//      the 4.7 kΩ pull-up          (repeats counted, as every failure)
//   <6>sensor on COM1 converts slowly: now read 800 ms after its conversion starts
//   <6>readings refused on COM1 in the last hour: damaged 12, sensor restarted 3
//   <6>weather file written: /var/lib/ds18b20-thermometer/wx.txt
//   <3>weather file /srv/wx.txt not written: File access denied. (open /srv/wx.txt…)
//   <6>weather file written again after the failure: /srv/wx.txt
//   <4>adapter on COM1 gone (the device went away); waiting for it
//   <6>adapter on COM1 back
// With several sensors on the bus each is named (by its name in
// "[Sensors]", else its ROM code's 16 digits) in the lines of its own:
//   <6>Outdoor on COM1 is shown in the window and written to the weather file
//   <6>first reading from Outdoor on COM1: 4.5 °C
//   <4>no reading from Indoor on COM1        (another than the chosen one)
//   <6>Indoor on COM1 answers again: 21.4 °C
//   <4>Indoor on COM1 gone: it no longer answers its ROM code   (about 10 s)
//   <6>Indoor on COM1 back
//   <6>sensor added on COM1: 2800000000000140
// The chosen sensor's refusals and silences are the lines above.
// Every reading and every later write is a debug line only. Failures that
// repeat are counted (EventLog::failure) until they end.

#include <QObject>
#include <QString>
#include <set>

#include "link/port_names.h"
#include "measure/measurement_cycle.h"
#include "ports/port_keeper.h"
#include "ports/port_selection.h"
#include "state/event_log.h"
#include "state/window_state.h"

namespace thermo {

class StationLog final : public QObject {
    Q_OBJECT
  public:
    StationLog(EventLog& log, WindowState& window, MeasurementCycle& cycle, PortSelection& ports,
               PortKeeper& keeper, PortPathResolver portPaths, QObject* parent = nullptr);

    // The last line of a shut-down: the counts of open failures, then the
    // end itself.
    void shutDownCompleted();

    // "COM1", or "no port".
    QString portText() const;
    // "/dev/x", or "/dev/x (/dev/ttyUSB0)" when links lead elsewhere.
    static QString deviceText(const std::string& path);
    // The warning for a sensor that restarted, naming cause and fix.
    static QString brownOutText(const QString& port);

  private:
    void portOpened(std::int32_t n);
    void windowChanged();
    void readingAccepted(const ShownReading& reading);
    void sensorReadingAccepted(const ShownReading& reading);
    void sensorReadingMissed(const RomCode& sensor, const QString& reason);
    void sensorsChanged();
    QString sensorName(const RomCode& rom) const;
    bool severalSensors() const;
    static QString sensorTopic(const RomCode& rom);
    void readingRefused(const QString& reason);
    void sensorSilent();
    void sensorRestarted();
    void weatherFileWritten(const QString& path);
    void weatherFileFailed(const IoError& error);
    void portVanished(int port, const QString& reason);
    void portBack(int port);
    void identificationRetried(int port, bool presence, RomVerdict verdict);

    EventLog& log_;
    WindowState& window_;
    PortPathResolver portPaths_;
    // The verdict last logged (or found at the start).
    RomVerdict lastVerdict_;
    // The next reading is the first since a port was opened.
    bool firstReadingPending_ = true;
    bool everWritten_ = false;
    // Among several sensors: those read since the port was opened, and the
    // choice last logged with its name.
    std::set<RomCode> sensorsRead_;
    RomCode loggedChosen_ = kNoRomCode;
    QString loggedChosenName_;
};

}  // namespace thermo
