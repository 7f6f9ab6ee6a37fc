/*
 * Turns audio samples into text with whisper.cpp, on the CPU. transcribir opens the model once,
 * verifies it, rewinds it and lets the library load it through leer and al_final from that same
 * descriptor. It then runs the recognition with a stop callback and joins the segments into one
 * text, returned with the detected language. Failures come back as short error codes, and the
 * smart pointers release the context and state on every path.
 */
#include "voz/transcribir.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <whisper.h>

#include <cerrno>
#include <cstring>

#include <memory>
#include <mutex>

#include "voz/descriptor.hpp"
#include "voz/texto.hpp"

namespace vquira::voz {

namespace {

struct LiberarContexto {
  void operator()(whisper_context* c) const { whisper_free(c); }
};
struct LiberarEstado {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};

void sin_registro(ggml_log_level, const char*, void*) {}

// whisper.cpp reads the model through the descriptor that was verified, so a file renamed into its
// place meanwhile cannot be loaded unchecked.
struct Lectura {
  int fd;
  // Set only by a short read: one that ends exactly at the end of the file leaves it false until
  // the next read.
  bool fin = false;
};

// Repeats partial reads, so the loader gets all n bytes unless the file ends or a read fails.
std::size_t leer(void* ctx, void* salida, std::size_t n) {
  auto& l = *static_cast<Lectura*>(ctx);
  auto* p = static_cast<char*>(salida);
  std::size_t hecho = 0;
  while (hecho < n) {
    const ssize_t r = ::read(l.fd, p + hecho, n - hecho);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    hecho += static_cast<std::size_t>(r);
  }
  if (hecho < n) {
    l.fin = true;
    std::memset(p + hecho, 0, n - hecho);  // the loader does not look at the count
  }
  return hecho;
}
bool al_final(void* ctx) {
  return static_cast<Lectura*>(ctx)->fin;
}
// The descriptor belongs to the Descriptor in transcribir, which closes it; closing it here too
// would close it twice.
void cerrar(void*) {}

}  // namespace

void silenciar_whisper() {
  static std::once_flag hecho;
  std::call_once(hecho, [] { whisper_log_set(sin_registro, nullptr); });
}

std::variant<Json, std::string> transcribir(const std::filesystem::path& modelo, const AjustesModelo& ajustes,
                                            std::span<const float> muestras, std::stop_token parar) {
  const Descriptor fd(::open(modelo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.abierto() || !verificar_descriptor(fd.get(), ajustes)) return std::string("huella_modelo");
  if (!es_utf8(modelo.native())) return std::string("ruta_modelo");
  // Verification leaves the offset at the end; without this rewind the loader would get nothing
  // but zeros.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::string("modelo");
  silenciar_whisper();

  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  cp.gpu_device = 0;
  cp.dtw_token_timestamps = false;
  Lectura lectura{fd.get()};
  whisper_model_loader cargador{.context = &lectura, .read = leer, .eof = al_final, .close = cerrar};
  std::unique_ptr<whisper_context, LiberarContexto> ctx(whisper_init_with_params_no_state(&cargador, cp));
  if (!ctx) return std::string("modelo");
  // Declared after ctx, so the state is freed before the context it was made from.
  std::unique_ptr<whisper_state, LiberarEstado> estado(whisper_init_state(ctx.get()));
  if (!estado) return std::string("modelo");

  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.language = nullptr;  // detect it; the library's default would be English
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  // Polled during the computation; returning true makes the run fail, which gives "transcripcion"
  // below. parar is this function's own copy and outlives the run.
  p.abort_callback = [](void* datos) { return static_cast<std::stop_token*>(datos)->stop_requested(); };
  p.abort_callback_user_data = &parar;
  if (whisper_full_with_state(ctx.get(), estado.get(), p, muestras.data(),
                              static_cast<int>(muestras.size())) != 0) {
    return std::string("transcripcion");
  }

  std::string texto;
  const int n = whisper_full_n_segments_from_state(estado.get());
  for (int i = 0; i < n; ++i) {
    const char* s = whisper_full_get_segment_text_from_state(estado.get(), i);
    const std::string_view segmento = s ? s : "";
    // Checked before agregar_segmento, whose trimming assumes valid UTF-8. One bad segment fails
    // the whole transcript.
    if (!es_utf8(segmento)) return std::string("transcripcion");
    agregar_segmento(texto, segmento);
  }
  const char* lang = whisper_lang_str(whisper_full_lang_id_from_state(estado.get()));
  return Json{{"lang", lang ? lang : "und"}, {"text", std::move(texto)}};
}

}  // namespace vquira::voz
