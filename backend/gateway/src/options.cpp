/*
 * Reads the command line into Options, or into a message naming the first thing wrong with it. One
 * pass over the arguments checks each value as it is met and stores it; what depends on several
 * options is settled after the loop, so their order does not matter. Given twice, an option that
 * takes a single value keeps the last one.
 */
#include "options.hpp"

#include <algorithm>
#include <charconv>

#include "uuid.hpp"

namespace vq {

const char* const kUsage =
    "usage: velmo-local --db CONNINFO --jwt-secret-file FILE --storage DIR [--port N] [--host 127.0.0.1]\n"
    "                   [--pool N] [--threads N] [--workers N] [--max-body BYTES] [--jwt-exp SECONDS]\n"
    "                   [--connections-per-address N]\n"
    "                   [--publishable-key KEY] [--allow-origin ORIGIN]... [--bridge-namespace UUID]\n"
    "                   [--downloads DIR] [--models DIR] [--tx-end commit|rollback[-allow-override]]\n"
    "                   [--schemas public[,SCHEMA...]] [--aggregates] [--plan]\n"
    "                   [--test-mode [--record-inputs DIR]]\n"
    "       velmo-local --print-anon-key --jwt-secret-file FILE\n";

namespace {
// The whole text must be one number within the range: "80x" stops at the x, and an empty text, a
// leading plus or an overflow fails too. out may already be changed when this returns false.
bool to_number(const std::string& s, long long min, long long max, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= min && out <= max;
}
}  // namespace

std::variant<Options, std::string> parse_options(const std::vector<std::string>& args, bool recording_built) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on, so the loop does not read the value as an option. The next argument is taken as
    // it is, whatever it starts with; false means there was none.
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // Callers receive the number in n and copy it to the options after the range check, so the
    // narrowing casts below cannot lose anything.
    auto number = [&](long long min, long long max, long long& out) -> bool {
      std::string v;
      return value(v) && to_number(v, min, max, out);
    };
    long long n = 0;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--test-mode") {
      o.test_mode = true;
    } else if (a == "--print-anon-key") {
      o.print_anon_key = true;
    } else if (a == "--host") {
      if (!value(o.host)) return "--host needs a value";
      // The gateway is a local development server: it never listens beyond loopback.
      if (o.host != "127.0.0.1" && o.host != "::1") return "--host must be 127.0.0.1 or ::1";
    } else if (a == "--port") {
      // Port 0 lets the system choose a free one; main reads back the real port from listen.
      if (!number(0, 65535, n)) return "--port needs a number from 0 to 65535";
      o.port = static_cast<unsigned short>(n);
    } else if (a == "--db") {
      if (!value(o.db)) return "--db needs a connection string";
    } else if (a == "--jwt-secret-file") {
      if (!value(o.jwt_secret_file)) return "--jwt-secret-file needs a file";
    } else if (a == "--storage") {
      if (!value(o.storage)) return "--storage needs a folder";
    } else if (a == "--pool") {
      if (!number(1, 200, n)) return "--pool needs a number from 1 to 200";
      o.pool = static_cast<int>(n);
    } else if (a == "--threads") {
      if (!number(1, 64, n)) return "--threads needs a number from 1 to 64";
      o.io_threads = static_cast<int>(n);
    } else if (a == "--workers") {
      if (!number(1, 512, n)) return "--workers needs a number from 1 to 512";
      o.workers = static_cast<int>(n);
    } else if (a == "--max-body") {
      // The top is 2147483648 bytes (2 GiB); the LL is needed because 1 << 31 does not fit an int.
      if (!number(1024, 1LL << 31, n)) return "--max-body needs a number of bytes from 1024";
      o.max_body = static_cast<std::size_t>(n);
    } else if (a == "--connections-per-address") {
      if (!number(8, 1 << 20, n)) return "--connections-per-address needs a number from 8";
      o.connections_per_address = static_cast<std::size_t>(n);
    } else if (a == "--jwt-exp") {
      // At most 604800 seconds, one week.
      if (!number(1, 7 * 24 * 3600, n)) return "--jwt-exp needs a number of seconds";
      o.jwt_exp = static_cast<int>(n);
    } else if (a == "--publishable-key") {
      if (!value(o.publishable_key) || o.publishable_key.empty()) return "--publishable-key needs a key";
    } else if (a == "--allow-origin") {
      std::string v;
      if (!value(v)) return "--allow-origin needs an origin";
      // Adds to the list, so the option may be repeated.
      o.allow_origins.push_back(v);
    } else if (a == "--bridge-namespace") {
      if (!value(o.bridge_namespace) || !is_uuid(o.bridge_namespace))
        return "--bridge-namespace needs a UUID";
    } else if (a == "--downloads") {
      if (!value(o.downloads) || o.downloads.empty()) return "--downloads needs a folder";
    } else if (a == "--tx-end") {
      if (!value(o.tx_end) ||
          (o.tx_end != "commit" && o.tx_end != "rollback" && o.tx_end != "commit-allow-override" &&
           o.tx_end != "rollback-allow-override")) {
        return "--tx-end takes commit, rollback, commit-allow-override or rollback-allow-override";
      }
    } else if (a == "--schemas") {
      std::string v;
      if (!value(v)) return "--schemas needs a list of schemas";
      // The list replaces the default "public" rather than adding to it, and its order is kept
      // because the first schema is the one used when a request names none.
      o.schemas.clear();
      std::size_t start = 0;
      // Less-or-equal makes a trailing comma an error: in "a," start reaches 2, the size, and the
      // empty name there is refused. For "a,b" the last name ends at the size, start becomes 4 and
      // the loop ends. An empty text is refused the same way.
      while (start <= v.size()) {
        std::size_t comma = std::min(v.find(',', start), v.size());
        std::string name = v.substr(start, comma - start);
        if (name.empty() || std::find(o.schemas.begin(), o.schemas.end(), name) != o.schemas.end())
          return "--schemas needs distinct, non-empty schema names separated by commas";
        o.schemas.push_back(name);
        start = comma + 1;
      }
    } else if (a == "--aggregates") {
      o.aggregates = true;
    } else if (a == "--plan") {
      o.plan = true;
    } else if (a == "--record-inputs") {
      if (!recording_built) return "--record-inputs is only in test builds of the gateway";
      if (!value(o.record_inputs) || o.record_inputs.empty()) return "--record-inputs needs a folder";
    } else if (a == "--models") {
      if (!value(o.models) || o.models.empty()) return "--models needs a folder";
    } else {
      return "unknown option " + a;
    }
  }
  // Help comes before the required options but after the loop, so a bad argument anywhere on the
  // line still wins over it.
  if (o.help) return o;
  // Recording keeps tokens as the clients sent them: only throwaway test backends may do it.
  if (!o.record_inputs.empty() && !o.test_mode) return "--record-inputs needs --test-mode";
  if (o.jwt_secret_file.empty()) return "--jwt-secret-file is required";
  // Printing the key needs only the secret file, so the database and the storage folder are not
  // asked for.
  if (o.print_anon_key) return o;
  if (o.db.empty()) return "--db is required";
  if (o.storage.empty()) return "--storage is required";
  // Worked out here so that --pool counts even when it comes last: --pool 20 gives 22 workers.
  if (o.workers == 0) o.workers = o.pool + 2;
  // An explicit --tx-end is kept in test mode too.
  if (o.tx_end.empty()) o.tx_end = o.test_mode ? "commit-allow-override" : "commit";
  return o;
}

}  // namespace vq
