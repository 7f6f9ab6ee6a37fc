#pragma once
// The channel protocol's wire format (version 2.0.0): text frames hold JSON arrays
// [join_ref, ref, topic, event, payload]; clients send broadcasts as binary "push" frames and the
// server sends broadcasts as binary "broadcast" frames.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace vq::realtime {

struct Message {
  std::optional<std::string> join_ref;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  nlohmann::json payload = nlohmann::json::object();
};

// A client's broadcast push: the user's event name and payload, JSON or raw bytes.
struct BroadcastPush {
  std::optional<std::string> join_ref;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  bool json = true;
  std::string data;  // the encoded payload (JSON text or bytes)
};

using Incoming = std::variant<Message, BroadcastPush>;

// Why a frame was refused; the connection answers with a protocol error.
struct FrameError {
  std::string reason;
};

std::variant<Incoming, FrameError> decode_text(std::string_view text);
std::variant<Incoming, FrameError> decode_binary(std::string_view bytes);

std::string encode(const Message& message);

// A broadcast as the server sends it: binary when every length fits a byte, else the text form
// [null, null, topic, "broadcast", {"type":"broadcast","event":..,"payload":..}].
struct Outgoing {
  bool binary = false;
  std::string bytes;
};
Outgoing encode_broadcast(const std::string& topic, const std::string& event, bool json,
                          const std::string& data);

}  // namespace vq::realtime
