// kavractl: see Kavractl.h and kavractl --help.
#include <iostream>
#include <string>
#include <vector>

#include "Kavractl.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kavractl::RunKavractl(args, std::cout, std::cerr);
}
