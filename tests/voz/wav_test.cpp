/*
 * Checks the three pure steps around transcription: accepting a WAV body, turning its data chunk
 * into floats, and joining text segments. Bodies come from the chunk builder, mostly as a good
 * file with one thing wrong, and go to the check, whose result gives the start and length of the
 * samples. The text tests then cover trimming, joining and the UTF-8 check.
 */
#include "voz/wav.hpp"

#include <gtest/gtest.h>

#include "voz/texto.hpp"
#include "wav_prueba.hpp"

using namespace vquira::voz;
using prueba::Formato;
using prueba::Wav;

TEST(Wav, AcceptsOnlyTheOneFormatAndAWellFormedContainer) {
  struct Caso {
    const char* nombre;
    std::vector<std::uint8_t> cuerpo;
    bool aceptado;
  };
  // Only the fmt fields vary here; the container and the 3,200 data bytes stay good, so a refusal
  // comes from the format.
  auto con = [](Formato f) { return Wav().fmt(f).data(3200).archivo(); };
  auto recortado = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
  };
  // The size field is right for a file without chunks, as 4 counts just "WAVE", so what is lacking
  // is the chunks.
  const std::vector<std::uint8_t> cabecera_sola{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // The length limits are tested on both sides: 3,200 bytes (0.1 s) and 38,400,000 (1,200 s) pass,
  // while one sample less or more fails. In the last row the chunk size is 0xFFFFFFF8; adding the
  // 8 header bytes in 32 bits would wrap to 0, so a careless bounds check would let it through.
  const std::vector<Caso> casos = {
      {"0.1 s", Wav().fmt().data(3200).archivo(), true},
      {"1,200 s", Wav().fmt().data(38'400'000).archivo(), true},
      {"LIST between fmt and data is skipped", Wav().fmt().trozo("LIST", {1, 2, 3}).data(3200).archivo(),
       true},
      {"data before fmt", Wav().data(3200).fmt().archivo(), true},
      {"longer fmt chunk", Wav().fmt({}, 2).data(3200).archivo(), true},
      {"the last fmt decides (good)", Wav().fmt({.canales = 2}).data(3200).fmt().archivo(), true},
      {"the last fmt decides (bad)", Wav().fmt().data(3200).fmt({.canales = 2}).archivo(), false},
      {"3,198 data bytes", Wav().fmt().data(3198).archivo(), false},
      {"odd data size", Wav().fmt().data(3201).archivo(), false},
      {"too long", Wav().fmt().data(38'400'002).archivo(), false},
      {"44.1 kHz", con({.frecuencia = 44'100, .bytes_segundo = 88'200}), false},
      {"stereo", con({.canales = 2, .bytes_segundo = 64'000, .alineacion = 4}), false},
      {"8-bit", con({.bytes_segundo = 16'000, .alineacion = 1, .bits = 8}), false},
      {"float", con({.audio = 3, .bytes_segundo = 64'000, .alineacion = 4, .bits = 32}), false},
      {"byte rate off", con({.bytes_segundo = 32'001}), false},
      {"fmt shorter than 16", Wav().trozo("fmt ", std::vector<std::uint8_t>(14)).data(3200).archivo(), false},
      {"no fmt", Wav().data(3200).archivo(), false},
      {"no data", Wav().fmt().archivo(), false},
      {"RIFF size one more", Wav().fmt().data(3200).archivo(1), false},
      {"RIFF size one less", Wav().fmt().data(3200).archivo(-1), false},
      {"second data chunk", Wav().fmt().data(3200).data(3200).archivo(), false},
      {"trailing byte", Wav().fmt().data(3200).bytes({0}).archivo(), false},
      {"seven bytes where a header starts", Wav().fmt().data(3200).bytes({1, 2, 3, 4, 5, 6, 7}).archivo(),
       false},
      {"missing pad byte", Wav().fmt().data(3200).trozo("LIST", {1, 2, 3}, false).archivo(), false},
      {"chunk running past the end", recortado(Wav().fmt().data(3200).archivo(), 3000), false},
      {"only the header", cabecera_sola, false},
      {"11 bytes", std::vector<std::uint8_t>(cabecera_sola.begin(), cabecera_sola.end() - 1), false},
      {"empty", {}, false},
      {"RIFX",
       [] {
         auto v = Wav().fmt().data(3200).archivo();
         v[3] = 'X';
         return v;
       }(),
       false},
      {"WAVF",
       [] {
         auto v = Wav().fmt().data(3200).archivo();
         v[11] = 'F';
         return v;
       }(),
       false},
      {"size field near 4 GiB",
       Wav().fmt().data(3200).bytes({'L', 'I', 'S', 'T', 0xF8, 0xFF, 0xFF, 0xFF}).archivo(), false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(comprobar_wav(c.cuerpo).has_value(), c.aceptado) << c.nombre;
  }
}

TEST(Wav, SamplesAreTheDataChunkScaledBy32768) {
  // The one-byte LIST takes 10 bytes with its header and padding, which moves the samples from
  // offset 44 to 54. Code that assumed a fixed 44-byte header would fail here.
  auto w = Wav().fmt().trozo("LIST", {9}).data(3200).archivo();
  // The first samples: 0x8000 (-32768), 0x7FFF (32767), 0x0000, 0xFFFF (-1)
  const auto d = comprobar_wav(w);
  ASSERT_TRUE(d);
  const std::vector<std::uint8_t> primeros{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0xFF};
  // Overwriting samples after the check is fine because the layout, and so the offsets found,
  // stays the same.
  std::copy(primeros.begin(), primeros.end(), w.begin() + static_cast<long>(d->inicio));
  const auto s = muestras(std::span(w).subspan(d->inicio, d->bytes));
  ASSERT_EQ(s.size(), 1600u);
  // Exact comparison works: dividing a 16-bit value by 32768, a power of two, loses nothing in a
  // float.
  EXPECT_EQ(s[0], -1.0f);
  EXPECT_EQ(s[1], 32767.0f / 32768.0f);
  EXPECT_EQ(s[2], 0.0f);
  EXPECT_EQ(s[3], -1.0f / 32768.0f);
}

TEST(Transcript, SegmentsAreTrimmedAndJoinedBySingleSpaces) {
  struct Caso {
    std::vector<std::string> segmentos;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {{" Hola", " mundo. "}, "Hola mundo."},
      {{}, ""},
      {{"  "}, ""},
      {{"a", "  ", "b"}, "a  b"},  // an empty segment after the first leaves an extra space
      {{"a", ""}, "a "},           // and the result is not trimmed again
      {{"\u3000¿Qué?\u00a0\n", "\tsí\u2003"}, "¿Qué? sí"},
  };
  for (const auto& c : casos) {
    // Each segment is added to the same string, so the outcome depends on what is already there:
    // "a", then blanks, then "b" grows as "a", "a ", "a  b".
    std::string t;
    for (const auto& s : c.segmentos) agregar_segmento(t, s);
    EXPECT_EQ(t, c.texto);
  }
  // In order: a byte that is never valid, a lead byte without its follower, an overlong form of
  // "/", a surrogate, a value above U+10FFFF, and a three-byte character cut after two.
  for (const auto* malo : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82"}) {
    EXPECT_FALSE(es_utf8(malo)) << malo;
  }
  EXPECT_TRUE(es_utf8("ñandú \U0001F600"));
}
