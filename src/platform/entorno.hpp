// Variables this process sets for its own use only: a program it starts gets the environment as the
// user gave it.
#pragma once

#include <vector>

namespace vquira::plataforma {

// Sets `nombre` to `valor` unless the environment already has it (the user's value wins). Only while
// no other thread of the process runs: setting the environment races every reader of it.
void fijar_para_si(const char* nombre, const char* valor);

// The environment for a program this process starts: its own, without what fijar_para_si added.
// Null-terminated; the texts are the process's own, valid until the environment changes again.
std::vector<char*> entorno_para_programas();

}  // namespace vquira::plataforma
