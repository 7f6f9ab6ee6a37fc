/*
 * Passes the process arguments to vquira::run and exits with its result.
 */
#include "lib/arranque.hpp"

int main(int argc, char** argv) {
  return vquira::run(argc, argv);
}
