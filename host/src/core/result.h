// A value or the message that says why there is none. Expected failures
// (bad input, refused operations, network faults) travel as Result; only
// programming errors assert.
#ifndef TESSIV_HOST_CORE_RESULT_H_
#define TESSIV_HOST_CORE_RESULT_H_

#include <optional>
#include <string>
#include <utility>

namespace tessiv::host {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  static Result Fail(std::string message) { return Result(std::nullopt, std::move(message)); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T* operator->() const { return &*value_; }
  const T& operator*() const { return *value_; }
  const std::string& error() const { return error_; }

 private:
  Result(std::nullopt_t, std::string error) : error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

struct Done {};
using Status = Result<Done>;
inline Status Ok() { return Done{}; }

}  // namespace tessiv::host

#endif  // TESSIV_HOST_CORE_RESULT_H_
