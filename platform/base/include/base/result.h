/*
 * Carries either a value or a failure reason out of a call: fail makes a Failure, which converts
 * implicitly to whatever Result the function returns. Callers test ok before they read value or
 * reason, since both assert it. Result<void> has no value and stores only an optional failure.
 */
#pragma once
// Ordinary failures are values: a Result holds a value or a reason text. Exceptions stay for
// programming errors.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tq {

// A type of its own, so that a Result of std::string can tell a reason from a value.
struct Failure {
  std::string reason;
};

inline Failure fail(std::string reason) { return Failure{std::move(reason)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // On an expiring Result the value is moved out, not copied.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& reason() const {
    assert(!ok());
    return std::get<1>(state_).reason;
  }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& reason() const {
    assert(!ok());
    return failure_->reason;
  }

 private:
  // Empty means success, so a failure whose reason is an empty text still counts as failed.
  std::optional<Failure> failure_;
};

using Status = Result<void>;

}  // namespace tq
