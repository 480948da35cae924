// The web tests run inside a QCoreApplication, as the program does, so that the responsive waits
// really process events. Their cookies go to a temporary folder, never to the user's own store.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path folder = luxi::test_support::makeScratchFolder("luxi-web-tests-");
  if (folder.empty()) return 2;
  ::setenv("LUXI_COOKIE_FILE", (folder / "cookies.txt").c_str(), 1);
  ::setenv("LUXI_TEST_DIR", folder.c_str(), 1);

  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return result;
}
