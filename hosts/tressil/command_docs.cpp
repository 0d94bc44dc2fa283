// The build's tool for what is made from the command's own parser:
//   tressil_command_docs --bash FILE --zsh FILE   writes the shell completions
//   tressil_command_docs --check-manual FILE      lists what the man page leaves out
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "hosts/tressil/bash_completion.h"
#include "hosts/tressil/command_model.h"
#include "hosts/tressil/manual_check.h"
#include "hosts/tressil/zsh_completion.h"

namespace {

// Under a temporary name first, so that a failed build leaves no partial script.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int Usage() {
  std::cerr << "usage: tressil_command_docs --bash FILE --zsh FILE\n"
               "       tressil_command_docs --check-manual FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tressil::host;
  if (argc != 3 && argc != 5) return Usage();
  try {
    const CommandModel command = DescribeTressil();
    if (argc == 3 && std::string(argv[1]) == "--check-manual") {
      std::ifstream in(argv[2], std::ios::binary);
      if (!in) {
        std::cerr << "tressil_command_docs: cannot read " << argv[2] << "\n";
        return 2;
      }
      const std::string manual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const std::vector<std::string> missing = MissingFromManual(command, manual);
      for (const std::string& line : missing) std::cerr << argv[2] << ": " << line << "\n";
      return missing.empty() ? 0 : 1;
    }
    if (argc == 5 && std::string(argv[1]) == "--bash" && std::string(argv[3]) == "--zsh") {
      if (WriteFile(argv[2], BashCompletion(command)) && WriteFile(argv[4], ZshCompletion(command))) return 0;
      std::cerr << "tressil_command_docs: cannot write " << argv[2] << " and " << argv[4] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "tressil_command_docs: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
