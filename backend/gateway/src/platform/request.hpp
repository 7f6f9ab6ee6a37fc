#pragma once
// Pieces every platform and assistant handler needs: the caller's session around the work, JSON bodies,
// query values and the decoded segments of a path.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/company.hpp"
#include "http/message.hpp"

namespace vq::platform {

// Opens the caller's session (refusing strangers), runs `work` in it and commits when it succeeded.
http::Response with_caller(db::Pool& pool, const auth::Identity& identity, const http::Request& request,
                           const std::function<http::Response(auth::CallerSession&)>& work);

// The body as a JSON object; nothing when it is not one.
std::optional<nlohmann::json> json_object_body(const http::Request& request);

// The first value of a query parameter.
std::optional<std::string> query_param(const http::Request& request, const std::string& key);

// "a%20b/c" -> {"a b", "c"}; nothing on a malformed escape.
std::optional<std::vector<std::string>> path_segments(const std::string& route_rest);

// A text field of a JSON object, when it is a text.
std::optional<std::string> text_field(const nlohmann::json& object, const char* key);

// Shorthands for the usual refusals.
http::Response bad_request(const std::string& message);
http::Response not_found(const std::string& message);
http::Response forbidden(const std::string& message);
http::Response unavailable();
http::Response no_content();

}  // namespace vq::platform
