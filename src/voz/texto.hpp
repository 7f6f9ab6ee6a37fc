// Text helpers for the transcript: UTF-8 validity and trimming of white space.
#pragma once

#include <string>
#include <string_view>

namespace vquira::voz {

bool es_utf8(std::string_view s);

// Removes leading and trailing Unicode white space from valid UTF-8 text.
std::string_view recortar(std::string_view s);

// Appends a segment: one space first unless the text is still empty, then the trimmed segment.
void agregar_segmento(std::string& texto, std::string_view segmento);

}  // namespace vquira::voz
