#pragma once
// What an operation that can fail returns: its value, or why it failed.
//
//   Result<PortDevice> found = findPortDevice(name, resolver);
//   if (!found.ok()) return found.error();
//   use(found.value());
//
// Status (Result<void>) is for operations with nothing to return: success is
// `return success();`, a failure returns the error itself. The type is
// [[nodiscard]], so a call whose outcome is dropped does not compile quietly;
// where dropping it is right (tidying), say so with a (void) cast.
// value() on a failure and error() on a success are programming errors.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "state/error.h"

namespace thermo {

// The success of an operation with no value, convertible to any Status.
struct Success {};
constexpr Success success() { return {}; }

template <class T, class E = SystemError>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }

    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    const E& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }

  private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    Result(Success) {}
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    const E& error() const {
        assert(!ok());
        return *error_;
    }

  private:
    std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace thermo
