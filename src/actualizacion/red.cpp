/*
 * Runs one blocking GET through libcurl and gathers the reply in memory. The request's limits
 * become curl options, and curl then calls back into a shared reception record: one callback
 * stores body chunks and reports them to the listeners, the other watches the stop token. That
 * record notes why a transfer was cut, and after the transfer those notes decide which curl
 * failures are reported as errors. A status outside 200-299 is left for the caller to judge.
 */
#include "actualizacion/red.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vquira::actualizacion {

namespace {

struct LiberarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Recepcion {
  CURL* curl;
  const PedidoHttp& pedido;
  const Oyentes& oyentes;
  RespuestaHttp& r;
  bool empezado = false;
  bool demasiado = false;

  // False when the status is not a success: the body is not wanted then.
  bool empezar() {
    // Called for each chunk and once more after the transfer; the flag keeps al_empezar to a
    // single call.
    if (empezado) return true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.estado);
    if (r.estado < 200 || r.estado > 299) return false;
    empezado = true;
    // Curl reports -1 when the server announced no length, which reaches the listener as nullopt;
    // an announced 0 stays 0.
    curl_off_t largo = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
    if (oyentes.al_empezar) {
      oyentes.al_empezar(largo >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(largo))
                                    : std::nullopt);
    }
    return true;
  }
};

std::size_t al_escribir(char* datos, std::size_t, std::size_t n, void* p) {
  auto& rc = *static_cast<Recepcion*>(p);
  // Returning fewer bytes than were offered makes curl end the transfer with CURLE_WRITE_ERROR.
  if (!rc.empezar()) return 0;
  // The chunk that would cross the limit is refused whole: with a maximum of 1048576 and 1040000
  // bytes stored, a chunk of 16384 would make 1056384. A body of exactly the maximum passes.
  if (rc.r.cuerpo.size() + n > rc.pedido.maximo) {
    rc.demasiado = true;
    return 0;
  }
  rc.r.cuerpo.insert(rc.r.cuerpo.end(), datos, datos + n);
  if (rc.oyentes.al_recibir) rc.oyentes.al_recibir(n);
  return n;
}

int al_progresar(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes curl abort with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<Recepcion*>(p)->pedido.parar.stop_requested() ? 1 : 0;
}

}  // namespace

RespuestaHttp obtener(const PedidoHttp& pedido, const Oyentes& oyentes) {
  static std::once_flag listo;
  std::call_once(listo, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  RespuestaHttp r;
  std::unique_ptr<CURL, LiberarCurl> curl(curl_easy_init());
  if (!curl) {
    r.error = "the HTTP client could not start";
    return r;
  }
  CURL* c = curl.get();
  std::unique_ptr<curl_slist, LiberarLista> lista;
  bool con_accept = false;
  for (const auto& [nombre, valor] : pedido.cabeceras) {
    // A header line must stay one line.
    if (nombre.find_first_of(":\r\n") != std::string::npos ||
        valor.find_first_of("\r\n") != std::string::npos)
      continue;
    // Header names ignore case, so "ACCEPT" from the caller also replaces the default.
    if (curl_strequal(nombre.c_str(), "accept")) con_accept = true;
    lista.reset(curl_slist_append(lista.release(), (nombre + ": " + valor).c_str()));
  }
  if (!con_accept) lista.reset(curl_slist_append(lista.release(), ("Accept: " + pedido.accept).c_str()));
  // Both callbacks get a pointer to this record, so it must live until the transfer returns.
  Recepcion rc{.curl = c, .pedido = pedido, .oyentes = oyentes, .r = r};
  const char* protocolos = pedido.permitir_http ? "https,http" : "https";
  curl_easy_setopt(c, CURLOPT_URL, pedido.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocolos);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocolos);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lista.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  if (pedido.plazo.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(pedido.plazo.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(pedido.plazo_estancada.count()));
  if (pedido.maximo < static_cast<std::uint64_t>(INT64_MAX)) {
    // This refuses an announced length early; al_escribir counts the bytes that really arrive,
    // announced or not.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(pedido.maximo));
  }
  // Keeps curl from using signals for timeouts, which is unsuitable in a threaded program.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Without this curl never calls al_progresar and the stop token would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, al_progresar);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &rc);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, al_escribir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &rc);
  const CURLcode res = curl_easy_perform(c);
  // Read again because a reply without a body may never reach al_escribir, which would leave the
  // status at 0.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.estado);
  if (rc.demasiado || res == CURLE_FILESIZE_EXCEEDED) {
    r.error = "the answer is larger than allowed";
  } else if (res == CURLE_WRITE_ERROR && !rc.empezado) {
    // Stopped on purpose at a status that is not a success; the status tells the rest.
  } else if (res == CURLE_ABORTED_BY_CALLBACK) {
    r.error = "the request was stopped";
  } else if (res != CURLE_OK) {
    r.error = curl_easy_strerror(res);
  } else if (r.estado >= 200 && r.estado <= 299) {
    rc.empezar();  // an empty body still starts
  }
  return r;
}

}  // namespace vquira::actualizacion
