// The command-line calculator's logic, kept apart from main() so that its parsing is tested
// directly and the built program stays a two-line wrapper.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace gas {

// Runs kestrola-gas with its arguments (without the program name): the JSON object goes to out,
// a message to err. Returns the process exit code.
int RunGasCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace gas
