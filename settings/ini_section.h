#pragma once
// One section of the settings file as a module keeps its keys there: each
// read with its default (ini_file.h's rules), and a save that writes its
// keys one after another and stops at the first that fails.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "state/result.h"

namespace thermo::ini {

// A key read as an integer, with the value it reads as when missing or
// when its text does not convert.
struct IntegerKey {
    std::string_view name;
    std::int32_t defaultValue;
};

// A key and the text to write there.
struct KeyValue {
    std::string_view key;
    std::string value;

    KeyValue(std::string_view name, std::string text) : key(name), value(std::move(text)) {}
    // Plain decimal, with a leading "-" when negative, as writeInteger writes.
    KeyValue(std::string_view name, std::int32_t number)
        : key(name), value(std::to_string(number)) {}
    KeyValue(const IntegerKey& integerKey, std::int32_t number)
        : KeyValue(integerKey.name, number) {}
};

// The key a save stopped at; the keys after it were not written.
struct KeyWriteError {
    std::string key;
    SystemError reason;
};

class Section {
  public:
    Section(std::string path, std::string_view name) : path_(std::move(path)), name_(name) {}

    const std::string& path() const { return path_; }

    // readString and readInteger of this section.
    std::string text(std::string_view key, std::string_view defaultValue) const;
    std::int32_t integer(std::string_view key, std::int32_t defaultValue) const;
    std::int32_t integer(const IntegerKey& key) const {
        return integer(key.name, key.defaultValue);
    }

    // writeString of each key in the order given, each its own atomic
    // rewrite of the file; the first that fails ends the save and leaves the
    // file as that key found it.
    Result<void, KeyWriteError> write(std::initializer_list<KeyValue> keys) const;

  private:
    std::string path_;
    std::string name_;
};

}  // namespace thermo::ini
