#pragma once
// /assistant: the assistant service. "/chat/ask" answers about a conversation; "/chat/whatsapp/…" links
// conversations to the company's WhatsApp groups and sends to them through a simulated bridge that
// records what went out. In test mode, /__test/whatsapp/inbound plays a WhatsApp message into a
// linked conversation.
#include <string>

#include "auth/company.hpp"
#include "http/router.hpp"

namespace vq::assistant {

class Service {
 public:
  // `bridge_namespace`: the UUID in which senders of bridged messages are derived.
  Service(db::Pool& pool, const auth::Identity& identity, std::string bridge_namespace)
      : pool_(pool), identity_(identity), bridge_namespace_(std::move(bridge_namespace)) {}

  void register_routes(http::Router& router);
  void register_test_routes(http::Router& router);

 private:
  using Session = auth::CallerSession;
  http::Response ask(Session& s, const http::Request& r);
  http::Response groups(Session& s, const http::Request& r);
  http::Response link(Session& s, const http::Request& r);
  http::Response unlink(Session& s, const std::string& thread_id);
  http::Response people(Session& s, const std::string& thread_id);
  http::Response assign_person(Session& s, const http::Request& r, const std::string& thread_id);
  http::Response send(Session& s, const http::Request& r);
  http::Response inbound(const http::Request& r);

  db::Pool& pool_;
  const auth::Identity& identity_;
  std::string bridge_namespace_;
};

}  // namespace vq::assistant
