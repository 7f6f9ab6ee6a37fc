/*
 * Turns a filled ConversationSummary into one HTML string, in Spanish, without touching the
 * database. render_answer appends the sections in a fixed order: question, title, message counts,
 * latest messages, open tasks. Text fields are shortened first where a limit applies, then pass
 * through html_escape as they are appended, and numbers go in directly.
 */
#include "assistant/answer.hpp"

#include <map>

namespace vq::assistant {
namespace {

// At most `limit` characters (code points), with "…" when cut.
std::string excerpt(const std::string& text, std::size_t limit) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. With limit 2, "año" is
  // cut where "o" starts, giving "añ…", while "añ" comes back whole.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) {
      return text.substr(0, i) + "…";
    }
  }
  return text;
}

std::string status_name(const std::string& status) {
  static const std::map<std::string, std::string> names = {{"pending", "pendiente"},
                                                           {"working", "en curso"},
                                                           {"waiting_approval", "esperando aprobación"},
                                                           {"blocked", "bloqueada"},
                                                           {"paused", "en pausa"}};
  auto it = names.find(status);
  // A status missing from the map is shown as stored.
  return it == names.end() ? status : it->second;
}

std::string plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is handled once, so the & of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string render_answer(const ConversationSummary& s) {
  std::string h = "<div class=\"vq-asistente\">";
  // Cutting before escaping keeps the limit in visible characters and never splits an entity.
  if (!s.question.empty()) h += "<p><em>" + html_escape(excerpt(s.question, 300)) + "</em></p>";
  h += "<h3>" + html_escape(s.title.empty() ? "Conversación" : s.title) + "</h3>";
  if (s.messages == 0) {
    h += "<p>Todavía no hay mensajes.</p>";
  } else {
    h += "<p>" + plural(s.messages, "mensaje", "mensajes") + " de " +
         plural(s.people, "persona", "personas") + "; el último, " + html_escape(s.last_at) + ".</p>";
  }
  if (!s.latest.empty()) {
    h += "<h4>Últimos mensajes</h4><ul>";
    for (const auto& m : s.latest) {
      h += "<li><strong>" + html_escape(m.sender) + "</strong> (" + html_escape(m.at) +
           "): " + html_escape(excerpt(m.content, 140)) + "</li>";
    }
    h += "</ul>";
  }
  if (s.open_tasks == 0) {
    h += "<p>No hay tareas abiertas.</p>";
  } else {
    // The heading shows the full count, which can exceed the number of tasks listed.
    h += "<h4>Tareas abiertas: " + std::to_string(s.open_tasks) + "</h4><ul>";
    for (const auto& t : s.tasks) {
      h += "<li>" + html_escape(t.name) + " — " + html_escape(status_name(t.status));
      if (!t.deadline.empty()) h += ", vence el " + html_escape(t.deadline);
      h += "</li>";
    }
    h += "</ul>";
  }
  return h + "</div>";
}

}  // namespace vq::assistant
