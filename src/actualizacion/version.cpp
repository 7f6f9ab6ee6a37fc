/*
 * Parses semantic versions into numbers and pre-release identifiers, and orders two of them.
 * Parsing peels the text from the right, build part first and pre-release next, until three dotted
 * numbers remain. The order relies on the parser having refused leading zeros, since it compares
 * numeric identifiers as text.
 */
#include "actualizacion/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace vquira::actualizacion {

namespace {

bool es_digito(char c) {
  return c >= '0' && c <= '9';
}

bool solo_digitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), es_digito);
}

bool identificador_valido(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return es_digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" passes and "01" does not; 18446744073709551616 is one past the 64-bit range, so from_chars
// fails and the result is nullopt.
std::optional<std::uint64_t> numero(std::string_view s) {
  if (!solo_digitos(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || fin != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so "1..2" gives "1", "" and "2", and the callers' checks then refuse the
// empty one. The pieces are views into the given text.
std::vector<std::string_view> partir(std::string_view s, char sep) {
  std::vector<std::string_view> r;
  for (std::size_t desde = 0;;) {
    const auto p = s.find(sep, desde);
    r.push_back(s.substr(desde, p == std::string_view::npos ? std::string_view::npos : p - desde));
    if (p == std::string_view::npos) return r;
    desde = p + 1;
  }
}

}  // namespace

std::optional<Version> leer_version(std::string_view texto) {
  if (texto.size() > 256) return std::nullopt;
  // Cut before looking for the hyphen, because a build part may contain one: "1.0.0+a-b" has no
  // pre-release.
  if (const auto mas = texto.find('+'); mas != std::string_view::npos) {
    for (auto id : partir(texto.substr(mas + 1), '.'))
      if (!identificador_valido(id)) return std::nullopt;
    texto = texto.substr(0, mas);
  }
  std::string_view previa;
  bool con_previa = false;
  // Only the first hyphen splits: "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto guion = texto.find('-'); guion != std::string_view::npos) {
    previa = texto.substr(guion + 1);
    texto = texto.substr(0, guion);
    // Tells "1.0.0-" from "1.0.0": the former goes on to yield one empty identifier and is
    // refused.
    con_previa = true;
  }
  const auto partes = partir(texto, '.');
  if (partes.size() != 3) return std::nullopt;
  Version v;
  const auto a = numero(partes[0]), b = numero(partes[1]), c = numero(partes[2]);
  if (!a || !b || !c) return std::nullopt;
  v.mayor = *a;
  v.menor = *b;
  v.parche = *c;
  if (con_previa) {
    for (auto id : partir(previa, '.')) {
      // "01" is refused but "0a" is fine. Numeric identifiers stay text, so they may exceed 64
      // bits.
      if (!identificador_valido(id) || (solo_digitos(id) && id.size() > 1 && id[0] == '0'))
        return std::nullopt;
      v.previa.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering comparar(const Version& a, const Version& b) {
  if (auto c = std::tie(a.mayor, a.menor, a.parche) <=> std::tie(b.mayor, b.menor, b.parche); c != 0)
    return c;
  // A release sorts after every pre-release of the same numbers.
  if (a.previa.empty() || b.previa.empty()) return a.previa.empty() <=> b.previa.empty();
  for (std::size_t i = 0; i < std::min(a.previa.size(), b.previa.size()); ++i) {
    const auto& x = a.previa[i];
    const auto& y = b.previa[i];
    const bool nx = solo_digitos(x), ny = solo_digitos(y);
    if (nx && ny) {
      // Numeric identifiers compare as numbers: the longer one (no leading zeros) is the larger.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      // With equal lengths, text order is number order: "12" before "15".
      if (auto c = x <=> y; c != 0) return c;
    } else if (nx != ny) {
      // A numeric identifier sorts before one with letters: 1.0.0-1 is below 1.0.0-alpha.
      return nx ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers match, the longer list is larger: rc is below rc.1.
  return a.previa.size() <=> b.previa.size();
}

}  // namespace vquira::actualizacion
