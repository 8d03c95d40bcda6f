// Modules: loading a plug-in gives a 32-bit handle, and its string table is
// read from the resources built into it.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <cstring>
#include <string>

#include "dlgrenderbars.h"
#include "test_env.h"

namespace {

using quvo::test::Anchor;
using quvo::test::Module;

// Module() keeps one use of the handle, so the second load and the single FreeModule cancel out
// and the lookups that follow still find the module loaded.
TEST(Modules, LoadingGivesOneHandlePerFileCountingUses) {
  HMODULE hmod = Module();
  ASSERT_NE(hmod, NULLHANDLE);
  HMODULE again = pm::LoadModule(QUVO_MODULE_PATH);
  EXPECT_EQ(again, hmod);
  EXPECT_TRUE(pm::FreeModule(again));  // one use remains
  // Strings are stored in bundles of sixteen numbered id / 16 + 1, so bundle 1 holds ids 0 to 15.
  EXPECT_TRUE(pm::FindResource(hmod, RT_STRING, 1).has_value());
  EXPECT_EQ(pm::QueryProcAddr(hmod, "ComputeBarPixel"), nullptr) << "internals stay hidden";
  EXPECT_NE(pm::QueryProcAddr(hmod, PM_RESOURCE_SYMBOL), nullptr);
}

TEST(Modules, AFileThatIsNoModuleIsRefusedWithAReason) {
  std::string error;
  EXPECT_EQ(pm::LoadModule("/nonexistent/quvorbar.so", &error), NULLHANDLE);
  EXPECT_NE(error.find("nonexistent"), std::string::npos) << error;
  EXPECT_FALSE(pm::FreeModule(0x4242));
}

TEST(Strings, TheModulesErrorTextsFitTheirBuffers) {
  for (ULONG id : {STR_NOMEMORYREGISTER, STR_NOMEMORYAPPLY}) {
    char text[260];
    // With the buffer full of 'x', strlen agrees with the returned length just when WinLoadString
    // wrote the terminator itself.
    std::memset(text, 'x', sizeof text);
    LONG length = WinLoadString(Anchor(), Module(), id, sizeof text, text);
    EXPECT_GT(length, 20) << id;
    EXPECT_LT(length, 260) << id;
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(length));
  }
  EXPECT_NE(quvo::test::ModuleString(STR_NOMEMORYREGISTER),
            quvo::test::ModuleString(STR_NOMEMORYAPPLY));
}

TEST(Strings, MissingStringsAndBadHandlesGiveNothing) {
  // Id 3 shares bundle 1 with id 0, while id 40 falls in bundle 40 / 16 + 1 = 3.
  struct Case {
    const char* what;
    HAB hab;
    HMODULE hmod;
    ULONG id;
  } cases[] = {
      {"an empty id of the bundle", Anchor(), Module(), 3},
      {"id 0", Anchor(), Module(), 0},
      {"a bundle the module lacks", Anchor(), Module(), 40},
      {"an unknown module", Anchor(), 0x7777, STR_NOMEMORYAPPLY},
      {"no anchor block", NULLHANDLE, Module(), STR_NOMEMORYAPPLY},
  };
  for (const Case& c : cases) {
    // The buffer starts out filled, so an empty string afterwards shows that the failing call
    // wrote a terminator.
    char text[32] = "unchanged";
    EXPECT_EQ(WinLoadString(c.hab, c.hmod, c.id, sizeof text, text), 0) << c.what;
    EXPECT_STREQ(text, "") << c.what;
  }
}

TEST(Strings, ALongStringIsCutToTheBuffer) {
  const std::string whole = quvo::test::ModuleString(STR_NOMEMORYAPPLY);
  // Ten bytes leave room for nine characters and the terminator, which the returned length does
  // not count.
  char text[10];
  EXPECT_EQ(WinLoadString(Anchor(), Module(), STR_NOMEMORYAPPLY, sizeof text, text), 9);
  EXPECT_EQ(std::string(text), whole.substr(0, 9));
}

}  // namespace
