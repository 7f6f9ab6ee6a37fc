#pragma once
// Errors in the REST interface's JSON shape {code, message, details, hint} and their HTTP statuses.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "http/message.hpp"

namespace vq::rest {

struct ApiError {
  int status = 400;
  std::string code;
  std::string message;
  std::optional<nlohmann::json> details;  // text, or a list of candidates
  std::optional<std::string> hint;
};

http::Response error_response(const ApiError& e);

// The HTTP status for a PostgreSQL SQLSTATE; `anonymous` turns a refused privilege into 401.
int status_for_sqlstate(const std::string& sqlstate, bool anonymous);

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(ApiError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const ApiError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ApiError> v_;
};

}  // namespace vq::rest
