/*
 * Binds a file path and a section name to the free functions of ini_file.h, so each read parses
 * the file afresh and nothing is cached here.
 */
#include "settings/ini_section.h"

#include "settings/ini_file.h"

namespace thermo::ini {

std::string Section::text(std::string_view key, std::string_view defaultValue) const {
    return readString(path_, name_, key, defaultValue);
}

std::int32_t Section::integer(std::string_view key, std::int32_t defaultValue) const {
    return readInteger(path_, name_, key, defaultValue);
}

Result<void, KeyWriteError> Section::write(std::initializer_list<KeyValue> keys) const {
    // Keys already written stay in the file when a later one fails.
    for (const KeyValue& entry : keys) {
        if (Status written = writeString(path_, name_, entry.key, entry.value); !written.ok())
            return KeyWriteError{std::string(entry.key), written.error()};
    }
    return success();
}

}  // namespace thermo::ini
