// The suite's entry point: everything else belongs to the harness.
#include "harness/main.hpp"

int main(int argc, char** argv) { return harness::main(argc, argv, harness::global_registry()); }
