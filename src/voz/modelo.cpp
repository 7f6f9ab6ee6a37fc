/*
 * Locates, checks and downloads the speech model file. bajar returns at once if verificar accepts
 * the file in place; otherwise libcurl passes the body to al_recibir, which hashes each chunk and
 * writes it to a temporary file. That file is renamed to the final path only after its size and
 * digest match. Recepcion carries the state shared by bajar and the callback, including the error
 * that explains an early stop. The temporary name depends only on the process id, so one process
 * must not run two downloads into the same folder at once.
 */
#include "voz/modelo.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "lib/contexto.hpp"
#include "voz/descriptor.hpp"

namespace vquira::voz {
namespace fs = std::filesystem;

namespace {

struct LiberarEvp {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

class Sha256 {
 public:
  // Throws when the context cannot be allocated and also when the digest cannot be started, so a
  // constructed object is ready for agregar.
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  void agregar(const void* p, std::size_t n) { EVP_DigestUpdate(ctx_.get(), p, n); }
  // Finalises the digest, so call it once, after the last agregar. Each byte gives two digits,
  // high half first: 0xA7 becomes "a7". The digits are lowercase because callers compare them as
  // text with the configured digest.
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), d.data(), &n);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned int i = 0; i < n; ++i) {
      s += kHex[d[i] >> 4];
      s += kHex[d[i] & 15];
    }
    return s;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, LiberarEvp> ctx_;
};

// A write may take fewer bytes than asked, so the loop continues from where it stopped: with 65536
// asked and 4096 taken, 61440 remain. An interrupted call is retried; zero or any other error is a
// failure.
bool escribir_todo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Removes the temporary file when the download does not end in the rename.
class Temporal {
 public:
  explicit Temporal(fs::path p) : ruta_(std::move(p)) {}
  ~Temporal() {
    if (!ruta_.empty()) {
      std::error_code ec;
      fs::remove(ruta_, ec);
    }
  }
  Temporal(const Temporal&) = delete;
  Temporal& operator=(const Temporal&) = delete;
  const fs::path& ruta() const { return ruta_; }
  // Once renamed, the file is no longer this object's to remove; the empty path turns the
  // destructor into a no-op.
  void conservar() { ruta_.clear(); }

 private:
  fs::path ruta_;
};

struct LiberarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// What the body callback shares with the download.
struct Recepcion {
  CURL* curl;
  const AjustesModelo& ajustes;
  const Avance& avance;
  const fs::path& temporal;
  // Stays empty until a 200 answer is confirmed, so an error page never creates a file.
  std::optional<Descriptor> archivo;
  Sha256 sha;
  std::uint64_t recibidos = 0;
  std::optional<std::string> error;  // why the callback stopped the transfer

  // A link or a FIFO planted at the temporary name is neither followed nor waited on.
  bool abrir() {
    archivo.emplace(
        ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    struct stat st {};
    // Opening a FIFO succeeds when it has a reader, so the type is also checked on the open
    // descriptor.
    const bool ok = archivo->abierto() && ::fstat(archivo->get(), &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) error = "carpeta_modelo";
    return ok;
  }
};

// libcurl's write callback; the third argument is the byte count, as the second is 1. Returning
// any other value stops the transfer, and each such return sets error first so that bajar can
// report the cause.
std::size_t al_recibir(char* p, std::size_t, std::size_t n, void* datos) {
  auto& r = *static_cast<Recepcion*>(datos);
  if (!r.archivo) {
    // Only a 200 answer has its body stored; redirects were followed before this point.
    long estado = 0;
    curl_easy_getinfo(r.curl, CURLINFO_RESPONSE_CODE, &estado);
    if (estado != 200) {
      r.error = "descarga_modelo";
      return CURL_WRITEFUNC_ERROR;
    }
    if (!r.abrir()) return CURL_WRITEFUNC_ERROR;
  }
  if (n == 0) return 0;
  r.recibidos += n;
  // Checked before hashing and writing, so the temporary file never grows past the expected size,
  // however much the server sends.
  if (r.recibidos > r.ajustes.bytes) {
    r.error = "huella_modelo";
    return CURL_WRITEFUNC_ERROR;
  }
  r.sha.agregar(p, n);
  if (!escribir_todo(r.archivo->get(), p, n)) {
    r.error = "carpeta_modelo";
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    if (r.avance) r.avance(r.recibidos, r.ajustes.bytes);
  } catch (...) {  // nothing may unwind through libcurl
    r.error = "descarga_modelo";
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

std::variant<fs::path, std::string> ruta_modelo(const plataforma::Rutas& rutas) {
  auto carpeta = rutas.datos_app(kIdentificador);
  if (!carpeta) return std::string("carpeta_modelo");
  return *carpeta / kArchivoModelo;
}

bool verificar(const fs::path& ruta, const AjustesModelo& ajustes) {
  // Non-blocking, so a FIFO in the model's place cannot stall the check.
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  return fd.abierto() && verificar_descriptor(fd.get(), ajustes);
}

bool verificar_descriptor(int fd, const AjustesModelo& ajustes) {
  struct stat st {};
  // The size is compared first because it costs nothing: a truncated file is rejected without
  // reading it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != ajustes.bytes) {
    return false;
  }
  // The descriptor may already have been read from, and the digest must cover the file from its
  // first byte.
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  Sha256 sha;
  std::vector<char> trozo(kTrozo);
  for (;;) {
    const ssize_t n = ::read(fd, trozo.data(), trozo.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    sha.agregar(trozo.data(), static_cast<std::size_t>(n));
  }
  return sha.hex() == ajustes.sha256;
}

namespace {

// Temporary files of downloads whose process ended without cleaning up (killed, or the machine went
// down): each may hold most of a model, and nothing else would ever remove them.
void quitar_temporales_huerfanos(const fs::path& carpeta) {
  const std::string prefijo = std::string(kArchivoModelo) + ".";
  std::error_code ec;
  for (auto it = fs::directory_iterator(carpeta, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string nombre = it->path().filename().string();
    if (!nombre.starts_with(prefijo) || !nombre.ends_with(".tmp")) continue;
    // The 4 is the length of ".tmp". For "ggml-base-q5_1.bin.4321.tmp" this gives "4321". For
    // "ggml-base-q5_1.bin.tmp", where prefix and suffix share a dot, the length wraps around to
    // the maximum and the result is "tmp", which the digit test below rejects.
    const std::string pid = nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - 4);
    // Nine digits at most keep the number within a 32-bit pid_t and stop stol from throwing.
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto n = static_cast<pid_t>(std::stol(pid));
    // Signal 0 only tests whether the process exists. ESRCH alone proves that it is gone; a
    // permission error means it runs under another user, so its file must stay.
    if (n == ::getpid() || ::kill(n, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignorado;
    fs::remove(it->path(), ignorado);
  }
}

// Called by libcurl at least once a second, data or not: the moment to notice a stop request.
int al_progresar(void* datos, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero value makes libcurl abort; with no error set in Recepcion, bajar then returns
  // "descarga_modelo".
  return static_cast<const std::stop_token*>(datos)->stop_requested() ? 1 : 0;
}

}  // namespace

std::optional<std::string> bajar(const fs::path& ruta, const AjustesModelo& ajustes, const Avance& avance,
                                 std::stop_token parar) {
  if (verificar(ruta, ajustes)) return std::nullopt;
  std::error_code ec;
  fs::create_directories(ruta.parent_path(), ec);  // 0777 before the umask
  if (ec) return "carpeta_modelo";
  quitar_temporales_huerfanos(ruta.parent_path());
  // Kept in the model's own folder so that the final rename stays within one file system. Declared
  // before r, so on failure the descriptor is closed before the file is removed.
  Temporal temporal(ruta.parent_path() /
                    (std::string(kArchivoModelo) + "." + std::to_string(::getpid()) + ".tmp"));

  static std::once_flag curl_listo;
  std::call_once(curl_listo, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, LiberarCurl> curl(curl_easy_init());
  if (!curl) return "descarga_modelo";
  Recepcion r{.curl = curl.get(), .ajustes = ajustes, .avance = avance, .temporal = temporal.ruta()};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, ajustes.url.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Plain http only for a plain-http address (the local backend); an https download stays https.
  const bool seguro = ajustes.url.starts_with("https://");
  // Both the first request and the redirects are restricted, since libcurl holds them as separate
  // settings.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, seguro ? "https" : "https,http");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, seguro ? "https" : "https,http");
  if (!ajustes.autoridades.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ajustes.autoridades.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ajustes.plazo_conexion.count()));
  // These two options work together: a transfer slower than 1 byte per second for the whole of
  // plazo_estancada is aborted.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(ajustes.plazo_estancada.count()));
  // libcurl leaves progress calls off by default; without this, al_progresar would not run and a
  // stop request would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, al_progresar);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &parar);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kTrozo));
  // Stops libcurl from using signals for timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, al_recibir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  const CURLcode res = curl_easy_perform(c);
  // The callback's reason goes first, because libcurl would only report a generic write error for
  // it.
  if (r.error) return r.error;
  if (res != CURLE_OK) return "descarga_modelo";
  long estado = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
  // An answer without a body may never reach al_recibir, so its status has to be checked here as
  // well.
  if (estado != 200) return "descarga_modelo";
  if (!r.archivo && !r.abrir()) return r.error;  // an empty body still creates the file
  // The contents are flushed before the rename, so that after a crash the final name does not
  // stand for data that never reached the disk.
  if (::fsync(r.archivo->get()) != 0) return "carpeta_modelo";
  // Catches a body that is too short or has the wrong contents; one that is too long was already
  // stopped in al_recibir.
  if (r.recibidos != ajustes.bytes || r.sha.hex() != ajustes.sha256) return "huella_modelo";
  fs::rename(temporal.ruta(), ruta, ec);
  if (ec) return "carpeta_modelo";
  temporal.conservar();
  return std::nullopt;
}

}  // namespace vquira::voz
