// kestrola-gas: gas properties from a composition for engineers and scripts.
#include "gas/GasCli.h"

#include <iostream>

int main(int argc, char** argv) {
    return gas::RunGasCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
