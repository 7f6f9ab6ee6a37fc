#pragma once
// The server's check of a request from its headers alone, before the body is read: a request with a
// large body (a file upload) is refused at once unless its caller is signed in.
#include <cstdint>
#include <optional>
#include <string>

#include "auth/identity.hpp"
#include "http/message.hpp"

namespace vq::auth {

struct AdmissionLimits {
  std::uint64_t anonymous_body = 1024 * 1024;  // bytes an anonymous caller may send
};

std::optional<http::Response> admit(const Identity& identity, const http::Request& head,
                                    std::uint64_t body_bytes, const AdmissionLimits& limits = {});

}  // namespace vq::auth

namespace vq::auth {

// The auth id (`sub`) of a signed-in person's valid token; nothing for other callers.
std::optional<std::string> signed_in_person(const Identity& identity, const http::Request& head);

}  // namespace vq::auth
