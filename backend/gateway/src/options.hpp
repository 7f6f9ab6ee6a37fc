#pragma once
// Command-line options of velmo-local.
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace vq {

struct Options {
  std::string host = "127.0.0.1";
  unsigned short port = 54321;
  std::string db;  // libpq connection string
  std::string jwt_secret_file;
  std::string storage;  // folder of the stored objects
  int pool = 8;         // database connections
  int io_threads = 2;
  int workers = 0;  // 0: pool + 2
  std::size_t max_body = 16 * 1024 * 1024;
  std::size_t connections_per_address = 1024;  // beyond it, the address's oldest idle one is closed
  int jwt_exp = 3600;
  std::string publishable_key = "sb_publishable_VelmoQuiraLocalDevelopmentKey01";
  std::vector<std::string> allow_origins;
  // Senders of messages bridged from WhatsApp are name-based UUIDs in this namespace.
  std::string bridge_namespace = "c3a0e2d4-7b1f-4f6e-9a52-2d8e5b7c1f00";
  std::string downloads;  // folder served under /downloads (update feed and archives); empty: none
  std::string models;     // folder served under /models (speech models); empty: none
  // How a REST request's transaction ends: "commit" or "rollback", "-allow-override" letting the request
  // choose with `Prefer: tx=`. Empty: "commit", or "commit-allow-override" in test mode.
  std::string tx_end;
  // REST: the schemas it answers for (the first one unless a request names another), and what is off
  // unless asked for because it lets one request cost much: aggregate functions, execution plans.
  std::vector<std::string> schemas = {"public"};
  bool aggregates = false;
  bool plan = false;
  // Folder where a test-mode run keeps what it reads from outside (testmode/inputs.hpp); empty: nothing.
  std::string record_inputs;
  bool test_mode = false;
  bool print_anon_key = false;
  bool help = false;
};

extern const char* const kUsage;

// Whether this build can record its inputs: test builds only (GATEWAY_INPUT_RECORDING).
#ifdef VQ_INPUT_RECORDING
inline constexpr bool kInputRecordingBuilt = true;
#else
inline constexpr bool kInputRecordingBuilt = false;
#endif

// The options, or a message saying what is wrong with the command line. `recording_built` says
// whether --record-inputs may be given at all.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args,
                                                 bool recording_built = kInputRecordingBuilt);

}  // namespace vq
