// Gzip tar archives made in memory for the update tests, hostile entries included.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vquira::prueba {

// Tests fill this with designated initialisers, which C++ accepts only in declaration order, so
// moving a field breaks them. An entry that names no tipo is a plain file with mode 0644.
struct EntradaTar {
  enum Tipo { archivo, carpeta, enlace, duro, dispositivo, fifo } tipo = archivo;
  std::string nombre;
  std::string contenido;  // a file's bytes
  std::string destino;    // a link's target
  unsigned modo = 0644;
};

inline std::vector<std::uint8_t> tar_gz(const std::vector<EntradaTar>& entradas) {
  // libarchive writes into this fixed 64 MiB buffer and counts the bytes in usado; the buffer does
  // not grow, so an archive whose compressed form is larger cannot be made here.
  std::vector<std::uint8_t> salida(64u << 20);
  std::size_t usado = 0;
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(a.get());
  archive_write_add_filter_gzip(a.get());
  // With a last block of one byte the output gets no padding, so the vector ends where the gzip
  // stream ends and cutting its tail removes real archive data.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open_memory(a.get(), salida.data(), salida.size(), &usado) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open_memory");
  }
  for (const auto& e : entradas) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> x(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(x.get(), e.nombre.c_str());
    archive_entry_set_perm(x.get(), e.modo);
    switch (e.tipo) {
      case EntradaTar::archivo:
        archive_entry_set_filetype(x.get(), AE_IFREG);
        // The tar header carries the size, so it has to be set before the header is written.
        archive_entry_set_size(x.get(), static_cast<la_int64_t>(e.contenido.size()));
        break;
      case EntradaTar::carpeta:
        archive_entry_set_filetype(x.get(), AE_IFDIR);
        break;
      case EntradaTar::enlace:
        archive_entry_set_filetype(x.get(), AE_IFLNK);
        archive_entry_set_symlink(x.get(), e.destino.c_str());
        break;
      case EntradaTar::duro:
        // A hard link is a regular file entry with a link target; it gets no size and no data of
        // its own, and contenido is ignored.
        archive_entry_set_filetype(x.get(), AE_IFREG);
        archive_entry_set_hardlink(x.get(), e.destino.c_str());
        break;
      case EntradaTar::dispositivo:
        archive_entry_set_filetype(x.get(), AE_IFCHR);
        archive_entry_set_rdev(x.get(), makedev(1, 3));
        break;
      case EntradaTar::fifo:
        archive_entry_set_filetype(x.get(), AE_IFIFO);
        break;
    }
    if (archive_write_header(a.get(), x.get()) != ARCHIVE_OK)
      throw std::runtime_error("archive_write_header");
    // Links, folders and special entries carry no data, and an empty file is complete with its
    // header.
    if (e.tipo == EntradaTar::archivo && !e.contenido.empty()) {
      archive_write_data(a.get(), e.contenido.data(), e.contenido.size());
    }
  }
  // Closing flushes the compressor and writes the end of the archive, so usado is final only after
  // it; resizing earlier would cut the archive short.
  archive_write_close(a.get());
  salida.resize(usado);
  return salida;
}

// An install folder's archive: one top folder holding the program and its desktop entry.
inline std::vector<std::uint8_t> paquete(const std::string& programa, const std::string& version) {
  // The folder entry comes before the files in it, and the program gets 0755 because the swap
  // refuses one that cannot be run.
  return tar_gz({{.tipo = EntradaTar::carpeta, .nombre = "velmo-quira", .modo = 0755},
                 {.nombre = "velmo-quira/velmo-quira", .contenido = programa, .modo = 0755},
                 {.nombre = "velmo-quira/velmo-quira.desktop", .contenido = "[Desktop Entry]\n"},
                 {.nombre = "velmo-quira/version", .contenido = version}});
}

}  // namespace vquira::prueba
