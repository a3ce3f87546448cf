/*
 * Settles whether the report is coloured: a forced choice wins outright, and only automatic looks
 * at the console.
 */
#include "color_choice.hpp"

namespace harness {

bool use_color(ColorChoice choice, const Console& console) {
  switch (choice) {
    case ColorChoice::always: return true;
    case ColorChoice::never: return false;
    case ColorChoice::automatic: break;
  }
  return console.stdout_is_terminal && !console.no_color;
}

}  // namespace harness
