// The host's entry point: builds the application context, chooses the run mode and runs the shell.
#pragma once

namespace vquira {

int run(int argc, char** argv);

}  // namespace vquira
