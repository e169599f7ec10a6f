// Loading the shared library registers facility 5 "Codecs"; unloading
// removes it. This binary links only the runtime, so the library's own
// load hooks are the only ones that can touch the registry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "morvane/runtime.h"

TEST(LibraryLoad, RegistersCodecsFacilityWhileLoaded) {
  morvane::FacilityRecord before = morvane::GetFacilityRecord(5);
  EXPECT_FALSE(before.registered);
  void* library = dlopen(OMBREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  morvane::FacilityRecord loaded = morvane::GetFacilityRecord(5);
  EXPECT_TRUE(loaded.registered);
  EXPECT_EQ(loaded.name, "Codecs");
  EXPECT_EQ(loaded.descriptions, 0);
  EXPECT_EQ(loaded.registerCalls, before.registerCalls + 1);
  ASSERT_EQ(dlclose(library), 0);
  morvane::FacilityRecord unloaded = morvane::GetFacilityRecord(5);
  EXPECT_FALSE(unloaded.registered);
  EXPECT_EQ(unloaded.registerCalls, before.registerCalls + 1);
  EXPECT_EQ(unloaded.unregisterCalls, before.unregisterCalls + 1);
}
