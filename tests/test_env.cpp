/*
 * Sets up the anchor block and the module on first use and gives later calls the same handles;
 * ModuleString needs both and so triggers either setup itself.
 */
#include "test_env.h"

#include <gtest/gtest.h>

namespace quvo::test {

HAB Anchor() {
  static HAB hab = WinInitialize(0);
  return hab;
}

HMODULE Module() {
  static HMODULE hmod = [] {
    std::string error;
    HMODULE h = pm::LoadModule(QUVO_MODULE_PATH, &error);
    if (!h) ADD_FAILURE() << "cannot load " << QUVO_MODULE_PATH << ": " << error;
    return h;
  }();
  return hmod;
}

std::string ModuleString(ULONG id) {
  char text[260];
  WinLoadString(Anchor(), Module(), id, sizeof text, text);
  return text;
}

}  // namespace quvo::test
