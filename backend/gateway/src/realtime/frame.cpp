/*
 * Translates between the bytes of a socket and the messages of the channel protocol. Incoming
 * frames are checked completely before a message or push is built, and a bad one comes back as a
 * reason instead of an exception. Outgoing broadcasts take the compact binary form when their
 * names fit its header and otherwise go through the same text encoder as other messages.
 */
#include "realtime/frame.hpp"

#include "json/input.hpp"

namespace vq::realtime {
namespace {

constexpr unsigned char kUserBroadcastPush = 3;
constexpr unsigned char kUserBroadcast = 4;
constexpr unsigned char kJsonEncoding = 1;

// A numeric ref is kept as text, so 7 becomes "7" and `encode` writes it back as a string.
std::optional<std::string> optional_ref(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return std::nullopt;
}

}  // namespace

std::variant<Incoming, FrameError> decode_text(std::string_view text) {
  auto parsed = json::parse_or_discarded(text);
  if (parsed.is_discarded() || !parsed.is_array() || parsed.size() != 5) {
    return FrameError{"expected a JSON array [join_ref, ref, topic, event, payload]"};
  }
  for (int i : {0, 1}) {
    if (!parsed[i].is_null() && !parsed[i].is_string() && !parsed[i].is_number_integer()) {
      return FrameError{"refs must be strings or null"};
    }
  }
  if (!parsed[2].is_string() || !parsed[3].is_string()) return FrameError{"topic and event must be strings"};
  Message m{optional_ref(parsed[0]), optional_ref(parsed[1]), parsed[2].get<std::string>(),
            parsed[3].get<std::string>(), std::move(parsed[4])};
  // A null payload becomes an empty object, the same default a `Message` starts with.
  if (m.payload.is_null()) m.payload = nlohmann::json::object();
  return Incoming{std::move(m)};
}

// Byte 0 is the kind, bytes 1 to 5 are lengths and byte 6 is the encoding; the five parts follow,
// then the payload up to the end. With lengths 1, 1, 5, 3 and 0 the payload starts at byte 17. The
// fifth part is stepped over without being used.
std::variant<Incoming, FrameError> decode_binary(std::string_view bytes) {
  constexpr std::size_t kHeader = 7;
  if (bytes.size() < kHeader) return FrameError{"binary frame too short"};
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (u(0) != kUserBroadcastPush) return FrameError{"unsupported binary frame kind"};
  std::size_t lengths[5] = {u(1), u(2), u(3), u(4), u(5)};
  unsigned char encoding = u(6);
  if (encoding > kJsonEncoding) return FrameError{"unknown payload encoding"};
  std::size_t offset = kHeader;
  std::string_view parts[5];
  for (int i = 0; i < 5; ++i) {
    // `offset` never passes the end, because each part is checked before it is added; the unsigned
    // subtraction therefore cannot wrap.
    if (bytes.size() - offset < lengths[i]) return FrameError{"binary frame shorter than its header says"};
    parts[i] = bytes.substr(offset, lengths[i]);
    offset += lengths[i];
  }
  BroadcastPush push;
  // A length of zero means the ref is absent, not an empty string.
  if (!parts[0].empty()) push.join_ref = std::string(parts[0]);
  if (!parts[1].empty()) push.ref = std::string(parts[1]);
  push.topic = parts[2];
  push.event = parts[3];
  push.json = encoding == kJsonEncoding;
  push.data = bytes.substr(offset);
  // `data` stays as encoded text and is not parsed into a value here, so its syntax is checked
  // before it is accepted.
  if (push.json && !nlohmann::json::accept(push.data)) return FrameError{"broadcast payload is not JSON"};
  return Incoming{std::move(push)};
}

std::string encode(const Message& message) {
  nlohmann::json out = nlohmann::json::array();
  out.push_back(message.join_ref ? nlohmann::json(*message.join_ref) : nlohmann::json(nullptr));
  out.push_back(message.ref ? nlohmann::json(*message.ref) : nlohmann::json(nullptr));
  out.push_back(message.topic);
  out.push_back(message.event);
  out.push_back(message.payload);
  // Invalid UTF-8 is replaced while writing; the default handler would throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Outgoing encode_broadcast(const std::string& topic, const std::string& event, bool json,
                          const std::string& data) {
  // Each length has one byte in the header, so 255 is the longest name it can hold. The payload
  // needs no length, as it runs to the end of the frame.
  if (topic.size() <= 255 && event.size() <= 255) {
    Outgoing o{true, {}};
    o.bytes.reserve(5 + topic.size() + event.size() + data.size());
    o.bytes.push_back(static_cast<char>(kUserBroadcast));
    o.bytes.push_back(static_cast<char>(topic.size()));
    o.bytes.push_back(static_cast<char>(event.size()));
    o.bytes.push_back(0);  // no metadata
    o.bytes.push_back(static_cast<char>(json ? kJsonEncoding : 0));
    o.bytes += topic;
    o.bytes += event;
    o.bytes += data;
    return o;
  }
  // Too long for the binary header: the text form carries JSON payloads only.
  auto payload = json ? json::parse_or_discarded(data) : nlohmann::json(nullptr);
  // A discarded value does not serialize to valid JSON, so it is sent as null.
  if (payload.is_discarded()) payload = nullptr;
  Message m{std::nullopt,
            std::nullopt,
            topic,
            "broadcast",
            {{"type", "broadcast"}, {"event", event}, {"payload", std::move(payload)}}};
  return Outgoing{false, encode(m)};
}

}  // namespace vq::realtime
