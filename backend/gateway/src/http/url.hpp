#pragma once
// Percent-decoding and query-string splitting, as browsers and URLSearchParams encode them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::http {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes; `plus_is_space` for form-encoded query parts. Nothing on a malformed escape.
std::optional<std::string> percent_decode(std::string_view in, bool plus_is_space);

// Splits "a=1&b=2" into decoded pairs, keeping order and duplicates. Nothing on a malformed escape.
std::optional<QueryParams> parse_query(std::string_view query);

// Splits a request target into its path and (undecoded) query string.
std::pair<std::string_view, std::string_view> split_target(std::string_view target);

}  // namespace vq::http
