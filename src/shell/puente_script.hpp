// The bridge script injected into every page, and its content-policy hash.
#pragma once

#include <string>
#include <string_view>

namespace vquira {

std::string_view script_puente();

// "sha256-<base64>" of the script, for the page's script-src.
std::string hash_csp_puente();

}  // namespace vquira
