// A sandbox home whose manifest names another install of quib: a copy of the
// executable under test in a temporary directory of its own.
#pragma once

#include <filesystem>

#include "sandbox.hpp"

namespace handoff_integration {

// Declared home first, so the install directory is released before the home.
struct HomeWithInstall {
  Sandbox home;
  Sandbox install_dir;
  std::filesystem::path installed_copy;
};

// Makes the home without a manifest, then the install directory and its
// copy, then writes the manifest naming it into the home.
HomeWithInstall home_then_install();

// Makes the install directory and its copy first, then the home with the
// manifest naming it.
HomeWithInstall install_then_home();

}  // namespace handoff_integration
