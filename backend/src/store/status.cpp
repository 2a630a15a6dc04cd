/*
 * Maps each status code to the name clients receive, and renders a whole status as one line for
 * logs by way of CodeName.
 */
#include "store/status.h"

namespace tessiv::store {

std::string_view CodeName(Code code) {
  switch (code) {
    case Code::kOk:
      return "ok";
    case Code::kInvalidArgument:
      return "invalid-argument";
    case Code::kNotFound:
      return "not-found";
    case Code::kAlreadyExists:
      return "already-exists";
    case Code::kAborted:
      return "aborted";
    case Code::kFailedPrecondition:
      return "failed-precondition";
    case Code::kPermissionDenied:
      return "permission-denied";
    case Code::kUnauthenticated:
      return "unauthenticated";
    case Code::kResourceExhausted:
      return "resource-exhausted";
    case Code::kDeadlineExceeded:
      return "deadline-exceeded";
    case Code::kUnavailable:
      return "unavailable";
    case Code::kInternal:
      return "internal";
  }
  // Reached only for a value outside the listed enumerators, which then reads as internal.
  return "internal";
}

std::string Status::ToString() const {
  // An ok status prints just "ok" and drops any message it carries.
  if (ok()) return "ok";
  return std::string(CodeName(code_)) + ": " + message_;
}

}  // namespace tessiv::store
