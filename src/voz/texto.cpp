/*
 * Validates and trims transcript text one code point at a time. punto reads continuation bytes
 * without checking bounds, so text must pass es_utf8 before it goes to recortar or
 * agregar_segmento. recortar copies nothing: its result points into the caller's text.
 */
#include "voz/texto.hpp"

#include <cstdint>

namespace vquira::voz {

namespace {

// Decodes the code point at s[i] (valid UTF-8 assumed) and its length.
std::pair<char32_t, std::size_t> punto(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload. For E2 82 AC, n is 3 and the mask 0x0F leaves 2; the
  // next two bytes add six bits each, giving 0x20AC.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

bool es_blanco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool es_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t minimo;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2, minimo = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3, minimo = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4, minimo = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off at the end fails here, before its missing bytes are read.
    if (s.size() - i < n) return false;
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 decodes
    // to 0x110000 and is over the limit.
    if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string_view recortar(std::string_view s) {
  std::size_t inicio = 0;
  while (inicio < s.size()) {
    const auto [c, n] = punto(s, inicio);
    if (!es_blanco(c)) break;
    inicio += n;
  }
  std::size_t fin = inicio;  // end of the last code point that is not white space
  // White space between words is kept because fin moves past it at the next visible code point.
  // For blank text the loop does not run and the result is empty.
  for (std::size_t i = inicio; i < s.size();) {
    const auto [c, n] = punto(s, i);
    i += n;
    if (!es_blanco(c)) fin = i;
  }
  return s.substr(inicio, fin - inicio);
}

void agregar_segmento(std::string& texto, std::string_view segmento) {
  if (!texto.empty()) texto += ' ';
  texto += recortar(segmento);
}

}  // namespace vquira::voz
