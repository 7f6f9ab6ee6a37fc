/*
 * Decides from the Origin header which pages may read the answers. decorate serves ordinary
 * answers and preflight the OPTIONS ones, and both rely on allows. They echo the caller's origin
 * because browsers reject "*" together with credentials, and send Vary even on a refusal so that
 * caches keep the answers for different origins apart.
 */
#include "http/cors.hpp"

#include <algorithm>
#include <cctype>

namespace vq::http {
namespace {
bool loopback_origin(std::string_view origin) {
  for (std::string_view base : {"http://127.0.0.1", "http://localhost"}) {
    if (origin.substr(0, base.size()) != base) continue;
    std::string_view rest = origin.substr(base.size());
    if (rest.empty()) return true;
    // After the host only a colon and one to five digits may follow: ":5173" passes, while a
    // longer host name that merely starts with "localhost" fails on its next character.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    return std::all_of(rest.begin() + 1, rest.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  }
  return false;
}
}  // namespace

bool CorsPolicy::allows(std::string_view origin) const {
  if (origin == "vquira://app" || loopback_origin(origin)) return true;
  return std::find(extra_.begin(), extra_.end(), origin) != extra_.end();
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
  const std::string* origin = request.header("origin");
  response.headers.emplace_back("Vary", "Origin");
  if (!origin || !allows(*origin)) return;
  response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  response.headers.emplace_back("Access-Control-Expose-Headers",
                                "Content-Range, Content-Location, Location, Preference-Applied, "
                                "X-Supabase-Api-Version, Retry-After");
}

Response CorsPolicy::preflight(const Request& request) const {
  Response r;
  r.status = 204;
  const std::string* origin = request.header("origin");
  // The status is still 204; the absent allow headers are what make the browser stop.
  if (!origin || !allows(*origin)) {
    r.headers.emplace_back("Vary", "Origin");
    return r;
  }
  r.headers.emplace_back("Vary", "Origin");
  r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  r.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  const std::string* asked = request.header("access-control-request-headers");
  // The headers the browser asks for are granted as asked; the fixed list serves only when it
  // names none.
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         asked ? *asked : "authorization, apikey, content-type, x-client-info, prefer");
  r.headers.emplace_back("Access-Control-Max-Age", "600");
  return r;
}

}  // namespace vq::http
