/*
 * Checks the bytes, derives a name from the process id and the clock, writes a new file and
 * replies with that name, not the full path. The folder, signature and clock checks all come
 * before the file is created, so a call they reject leaves nothing on disk.
 */
#include "lib/pdf.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "cache/archivo.hpp"

namespace vquira::pdf {

namespace {

// Digits come out lowest first and are reversed at the end; the do-while makes zero give "0"
// rather than an empty text.
std::string decimal(unsigned __int128 n) {
  std::string s;
  do {
    s += static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

constexpr std::string_view kCabecera = "%PDF-";

bool es_pdf(const std::vector<std::uint8_t>& b) {
  return b.size() >= kCabecera.size() && std::equal(kCabecera.begin(), kCabecera.end(), b.begin());
}

Respuesta guardar(const plataforma::Rutas& rutas, const Reloj& reloj,
                  const std::vector<std::uint8_t>& bytes) {
  const auto carpeta = rutas.descargas();
  if (!carpeta) return Respuesta::fallo("descargas");
  if (!es_pdf(bytes)) return Respuesta::fallo("pdf_invalido");
  const auto nombre = nombre_archivo(static_cast<std::uint32_t>(::getpid()), reloj());
  if (!nombre) return Respuesta::fallo("reloj");
  const auto ruta = *carpeta / *nombre;
  // O_EXCL makes the open fail when the name is already taken, which ends the call without
  // touching that file.
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Respuesta::fallo("guardar");
  const bool escrito = cache::escribir_todo(fd, bytes) && ::fsync(fd) == 0;
  // close is tested first so the descriptor is released even after a failed write; any failure
  // then removes the partial file.
  if (::close(fd) != 0 || !escrito) {
    ::unlink(ruta.c_str());
    return Respuesta::fallo("guardar");
  }
  return Respuesta::exito(*nombre);
}

}  // namespace

std::optional<std::string> nombre_archivo(std::uint32_t pid, const timespec& t) {
  if (t.tv_sec < 0 || t.tv_nsec < 0 || t.tv_nsec >= 1'000'000'000) return std::nullopt;
  // Widened before multiplying so large second counts cannot overflow 64 bits; 1 s and 5 ns give
  // 1000000005.
  const auto nanos =
      static_cast<unsigned __int128>(t.tv_sec) * 1'000'000'000u + static_cast<unsigned>(t.tv_nsec);
  return "Velmo-Quira-" + std::to_string(pid) + "-" + decimal(nanos) + ".pdf";
}

timespec reloj_del_sistema() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// The handler keeps `rutas` by reference, so it must outlive the command.
Comando comando(const plataforma::Rutas& rutas, Reloj reloj) {
  // The file comes as the request body (the page's way: megabytes as a list of numbers cost seconds)
  // or as the `bytes` list of a message.
  return {.nombre = "vquira_exportar_pdf",
          .argumentos = {{"bytes", TipoArgumento::Bytes}},
          .acepta_cuerpo = true,
          .manejador = [&rutas, reloj = std::move(reloj)](const Llamada& l) {
            return guardar(rutas, reloj, l.con_cuerpo ? l.cuerpo : l.bytes.at("bytes"));
          }};
}

}  // namespace vquira::pdf
