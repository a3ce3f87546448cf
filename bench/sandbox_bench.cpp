// Makes and releases COUNT sandboxes the way the cases do (a home whose
// manifest names an install directory holding a copy of quib.exe) and prints
// the seconds it took. Driven by bench/sandbox.sh.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "fixtures/sandbox.hpp"
#include "fixtures/sandbox_home.hpp"
#include "quib_home/plugin_install.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sandbox_bench QUIB_EXE COUNT\n";
    return 2;
  }
  const std::filesystem::path executable = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count <= 0) {
    std::cerr << "sandbox_bench: COUNT must be a positive number, got '" << argv[2] << "'\n";
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
      const handoff_integration::Sandbox install{"quib-install-"};
      handoff_integration::copy_quib_into(executable, install.root());
      const handoff_integration::Sandbox home =
          handoff_integration::make_sandbox_home(executable, handoff_integration::manifest_json_for(install.root()));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << took.count() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "sandbox_bench: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
