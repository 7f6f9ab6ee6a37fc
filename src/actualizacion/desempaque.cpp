/*
 * Unpacks a gzip-compressed tar held in memory through two libarchive handles, a reader over the
 * bytes and a writer that creates files on disk. Entries are handled one at a time: the name, link
 * and type checks come before the header is written, so a refused entry creates nothing, while
 * entries already unpacked stay. The running byte and entry counts belong to a single call.
 * Failures return early with a text and the smart pointers free both handles; success is reported
 * only after the writer has closed without error.
 */
#include "actualizacion/desempaque.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace vquira::actualizacion {

namespace fs = std::filesystem;

namespace {

struct CerrarLectura {
  void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing a writer that is still open also closes it, so an early return does not leak an open
// output file.
struct CerrarEscritura {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Compares whole components between slashes: "a/../b" is refused at its second component, while
// "a..b" passes because the dots are only part of a name.
bool sin_puntos_dobles(std::string_view s) {
  while (!s.empty()) {
    const auto p = s.find('/');
    if (s.substr(0, p) == "..") return false;
    if (p == std::string_view::npos) break;
    s.remove_prefix(p + 1);
  }
  return true;
}

// libarchive may have no text for an error, in which case the message is `que` alone.
std::string error_de(archive* a, const char* que) {
  const char* e = archive_error_string(a);
  return std::string(que) + (e ? std::string(": ") + e : std::string());
}

}  // namespace

// The zero byte test matters because paths are handed on as C strings, which would end there.
bool nombre_seguro(std::string_view n) {
  return !n.empty() && n.front() != '/' && n.find('\0') == std::string_view::npos && sin_puntos_dobles(n);
}

// Stricter than resolving the link: "a/b/l" pointing to "../c" would land on "a/c", inside the
// tree, yet it is refused.
bool destino_de_enlace_seguro(std::string_view d) {
  return nombre_seguro(d);
}

std::optional<std::string> desempacar(std::span<const std::uint8_t> datos, const fs::path& destino,
                                      const LimitesDesempaque& limites) {
  std::unique_ptr<archive, CerrarLectura> lector(archive_read_new());
  std::unique_ptr<archive, CerrarEscritura> escritor(archive_write_disk_new());
  if (!lector || !escritor) return "the archive reader could not start";
  archive_read_support_filter_gzip(lector.get());
  archive_read_support_format_tar(lector.get());
  // Ownership is never restored; permissions are, without set-id bits. libarchive's own guards stay on
  // as a second line behind the checks below.
  archive_write_disk_set_options(
      escritor.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_memory(lector.get(), datos.data(), datos.size()) != ARCHIVE_OK) {
    return error_de(lector.get(), "the update archive cannot be read");
  }
  std::uint64_t escritos = 0, entradas = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(lector.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return error_de(lector.get(), "the update archive is damaged");
    // Directories and links count too. With the default limit, entry 20000 is accepted and entry
    // 20001 is refused.
    if (++entradas > limites.entradas) return "the update archive has too many entries";
    const char* nombre_c = archive_entry_pathname(e);
    // A missing name becomes empty text, which nombre_seguro refuses.
    const std::string nombre = nombre_c ? nombre_c : "";
    if (!nombre_seguro(nombre)) return "the update archive holds an unsafe name: " + nombre.substr(0, 200);
    // libarchive has no file type for hard links, so the type test below could not single them
    // out.
    if (archive_entry_hardlink(e)) return "the update archive holds a hard link: " + nombre.substr(0, 200);
    const auto tipo = archive_entry_filetype(e);
    if (tipo == AE_IFLNK) {
      const char* d = archive_entry_symlink(e);
      if (!d || !destino_de_enlace_seguro(d))
        return "the update archive holds a link leading out: " + nombre.substr(0, 200);
    } else if (tipo != AE_IFREG && tipo != AE_IFDIR) {
      return "the update archive holds a special file: " + nombre.substr(0, 200);
    }
    // The subtraction cannot wrap, because the data loop returns as soon as `escritos` passes the
    // limit. This refuses by the declared size before the file is created; the loop still counts
    // the real bytes.
    if (archive_entry_size_is_set(e) &&
        static_cast<std::uint64_t>(archive_entry_size(e)) > limites.bytes - escritos) {
      return "the update archive unpacks to more than allowed";
    }
    // Drops set-id and sticky bits and write access for group and others: 04777 becomes 0755 and
    // 0666 becomes 0644.
    archive_entry_set_perm(e, archive_entry_perm(e) & 0755);
    // Joining relies on the name being relative; an absolute right-hand side would replace
    // `destino` altogether.
    const std::string completo = (destino / nombre).string();
    archive_entry_set_pathname(e, completo.c_str());
    if (archive_write_header(escritor.get(), e) != ARCHIVE_OK) {
      return error_de(escritor.get(), "an update file could not be written");
    }
    if (tipo == AE_IFREG) {
      const void* bloque = nullptr;
      std::size_t n = 0;
      la_int64_t desplazamiento = 0;
      for (;;) {
        const int rb = archive_read_data_block(lector.get(), &bloque, &n, &desplazamiento);
        if (rb == ARCHIVE_EOF) break;
        if (rb != ARCHIVE_OK) return error_de(lector.get(), "the update archive is damaged");
        // Sparse entries can claim a huge offset: the cap counts the end of every block.
        const auto fin = static_cast<std::uint64_t>(desplazamiento) + n;
        // The negative test must come first, since the cast above would turn such an offset into a
        // huge number. With a limit of 100, a 20-byte block at offset 90 ends at 110 and is
        // refused although few bytes were written.
        if (desplazamiento < 0 || fin > limites.bytes || (escritos += n) > limites.bytes) {
          return "the update archive unpacks to more than allowed";
        }
        if (archive_write_data_block(escritor.get(), bloque, n, desplazamiento) != ARCHIVE_OK) {
          return error_de(escritor.get(), "an update file could not be written");
        }
      }
    }
    if (archive_write_finish_entry(escritor.get()) != ARCHIVE_OK) {
      return error_de(escritor.get(), "an update file could not be written");
    }
  }
  // Directory permissions and times may be applied only on closing, so the result counts as part
  // of the unpacking.
  if (archive_write_close(escritor.get()) != ARCHIVE_OK) {
    return error_de(escritor.get(), "an update file could not be written");
  }
  if (entradas == 0) return "the update archive is empty";
  return std::nullopt;
}

}  // namespace vquira::actualizacion
