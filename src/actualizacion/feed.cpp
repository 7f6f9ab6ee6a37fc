/*
 * Builds the feed's address and turns an HTTP status and body into a Decision. decidir narrows the
 * answer step by step: status, size, JSON, version, the optional texts, the entry for this
 * platform, its address and signature. Versions are compared only after all that, so a malformed
 * feed is an error even when it offers nothing newer. The address and the default platform key
 * both take the processor from the same function, so they agree.
 */
#include "actualizacion/feed.hpp"

namespace vquira::actualizacion {

using Json = nlohmann::json;

namespace {

constexpr int kProfundidadMaxima = 16;  // the document needs 3 levels; anything deeper is hostile

// Thrown by the parser callback to abandon the parse. It is not a JSON exception, so decidir can
// tell excessive depth from bad syntax.
struct Demasiado {};

// Fixed when compiling, not by the machine running it: an i386 build on a 64-bit processor still
// answers "i686".
std::string_view procesador() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "desconocido";
#endif
}

// The search resumes after the inserted text, so a replacement that contains `que` cannot loop
// forever.
void reemplazar(std::string& s, std::string_view que, std::string_view por) {
  for (auto p = s.find(que); p != std::string::npos; p = s.find(que, p + por.size()))
    s.replace(p, que.size(), por);
}

// A string member, absent, or the wrong type (an error naming the field).
std::variant<std::monostate, std::string, Fallo> texto(const Json& o, const char* campo) {
  const auto it = o.find(campo);
  // A JSON null counts as absent: "notes": null is accepted, while "notes": 5 is an error.
  if (it == o.end() || it->is_null()) return std::monostate{};
  if (!it->is_string()) return Fallo{std::string("the update feed's \"") + campo + "\" is not a text"};
  return it->get<std::string>();
}

// A check of form only: the scheme must be in lower case, the length at most 4095 bytes, and no
// blanks or line breaks may appear.
bool direccion_valida(std::string_view u) {
  return (u.starts_with("https://") || u.starts_with("http://")) && u.size() < 4096 &&
         u.find_first_of(" \r\n\t") == std::string_view::npos;
}

}  // namespace

// The string is static because callers receive a view into it.
std::string_view objetivo() {
  static const std::string o = "linux-" + std::string(procesador());
  return o;
}

// {{target}} becomes "linux" alone, unlike the feed key, which joins system and processor. On
// x86_64 with version 1.2.0, "/{{target}}/{{arch}}/{{current_version}}" becomes
// "/linux/x86_64/1.2.0".
std::string direccion_feed(std::string_view plantilla, std::string_view version_actual) {
  std::string r(plantilla);
  reemplazar(r, "{{current_version}}", version_actual);
  reemplazar(r, "{{target}}", "linux");
  reemplazar(r, "{{arch}}", procesador());
  reemplazar(r, "{{bundle_type}}", "tar.gz");
  return r;
}

Decision decidir(long estado, std::string_view cuerpo, const Version& actual, std::string_view clave) {
  // Must precede the range test: 204 is also a success status, but it has no body to parse.
  if (estado == 204) return SinNovedad{};
  if (estado < 200 || estado > 299) return Fallo{kErrorEstadoFeed};
  const std::string falta = "the platform \"" + std::string(clave) + "\" was not found in the update feed";
  if (cuerpo.size() > kFeedMaximo) return Fallo{falta + ": the feed is too large"};
  Json doc;
  try {
    // Returning true keeps every parsed value; the callback exists only to watch the depth, and
    // stops at level 17.
    doc = Json::parse(cuerpo, [](int profundidad, Json::parse_event_t, Json&) {
      if (profundidad > kProfundidadMaxima) throw Demasiado{};
      return true;
    });
  } catch (const Demasiado&) {
    return Fallo{falta + ": the feed is nested too deeply"};
  } catch (const Json::exception&) {
    return Fallo{falta + ": the feed is not JSON"};
  }
  if (!doc.is_object()) return Fallo{falta + ": the feed is not an object"};

  Oferta o;
  const auto v = texto(doc, "version");
  if (const auto* f = std::get_if<Fallo>(&v)) return *f;
  if (!std::holds_alternative<std::string>(v)) return Fallo{"the update feed has no \"version\""};
  o.version = std::get<std::string>(v);
  // A leading "v" is how tags are often written; the rest must be a semantic version.
  const std::string_view sin_v = std::string_view(o.version).starts_with('v')
                                     ? std::string_view(o.version).substr(1)
                                     : std::string_view(o.version);
  // Only the comparison uses the stripped text. For "v1.4.0" this reads "1.4.0", while the offer
  // keeps the "v" as received.
  const auto ofrecida = leer_version(sin_v);
  if (!ofrecida)
    return Fallo{"the update feed's version \"" + o.version.substr(0, 64) + "\" is not a semantic version"};
  // Both fields are optional: when absent they stay unset in the offer, but a wrong type still
  // rejects the feed.
  for (auto [campo, destino] : {std::pair{"notes", &o.notas}, std::pair{"pub_date", &o.fecha}}) {
    const auto t = texto(doc, campo);
    if (const auto* f = std::get_if<Fallo>(&t)) return *f;
    if (const auto* s = std::get_if<std::string>(&t)) *destino = *s;
  }

  // Points into `doc`, so `doc` must not move or change until the entry has been read. A feed
  // either maps platform keys to entries or is itself the single entry; once "platforms" exists, a
  // top-level "url" is not used as a fallback.
  const Json* entrada = nullptr;
  if (const auto p = doc.find("platforms"); p != doc.end()) {
    if (!p->is_object()) return Fallo{"the update feed's \"platforms\" is not an object"};
    const auto e = p->find(std::string(clave));
    if (e == p->end()) return Fallo{falta};
    entrada = &*e;
  } else if (doc.contains("url") || doc.contains("signature")) {
    entrada = &doc;
  } else {
    return Fallo{falta};
  }
  if (!entrada->is_object()) return Fallo{falta + ": its entry is not an object"};
  const auto url = texto(*entrada, "url");
  const auto firma = texto(*entrada, "signature");
  if (const auto* f = std::get_if<Fallo>(&url)) return *f;
  if (const auto* f = std::get_if<Fallo>(&firma)) return *f;
  if (!std::holds_alternative<std::string>(url) || !std::holds_alternative<std::string>(firma)) {
    return Fallo{"the update feed's entry for \"" + std::string(clave) +
                 "\" needs \"url\" and \"signature\""};
  }
  o.url = std::get<std::string>(url);
  o.firma = std::get<std::string>(firma);
  if (!direccion_valida(o.url)) return Fallo{"the update feed's archive address is not a web address"};

  // Only a strictly greater version is an offer; an equal or lower one means no update.
  if (comparar(*ofrecida, actual) != std::strong_ordering::greater) return SinNovedad{};
  // Moved last, because `entrada` points at or into this document.
  o.crudo = std::move(doc);
  return o;
}

}  // namespace vquira::actualizacion
