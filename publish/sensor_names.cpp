/*
 * Hands on the ROM code and serial digits from the state formatters, converted to std::string.
 */
#include "publish/sensor_names.h"

#include "state/rom_code_text.h"
#include "state/sensor_table.h"

namespace thermo {

std::string romCodeText(const RomCode& rom) { return romDigitsText(rom).toStdString(); }

std::string serialText(const RomCode& rom) { return serialDigitsText(rom).toStdString(); }

}  // namespace thermo
