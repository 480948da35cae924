// The web tests run inside a QCoreApplication, as the program does, so that the responsive waits
// really process events. Their cookies go to a temporary folder, never to the user's own store.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "luxi-web-tests-XXXXXX").string();
  const char* dir = ::mkdtemp(pattern.data());
  if (!dir) return 2;
  ::setenv("LUXI_COOKIE_FILE", (fs::path(dir) / "cookies.txt").c_str(), 1);
  ::setenv("LUXI_TEST_DIR", dir, 1);

  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}
