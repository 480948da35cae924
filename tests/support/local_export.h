#pragma once
// For the end-to-end tests: a scratch folder with the export file's name in it, the local
// marketplace on a loopback port, and the program's export set up against both (the file chooser
// answers with the export file, `csvPath` as it is when asked).

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "export/export_run.h"
#include "export/field_rules.h"
#include "market/server.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "web/marketplace.h"

namespace luxi::test_support {

struct LocalExport {
  // False when the marketplace could not start.
  bool start(const std::string& folderPrefix) {
    dir = std::filesystem::temp_directory_path() /
          (folderPrefix + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    csvPath = dir / "商品.csv";
    ::setenv("LUXI_COOKIE_FILE", (dir / "cookies.txt").c_str(), 1);
    if (server.start(0) <= 0) return false;
    web::marketplace::useStandIn(server.hostPort());
    exporting::setUpFieldRules();
    exporting::registerExportCommands();
    // The window state lives for the whole process: each test starts from an empty item list and
    // run log, with no rows of an earlier test pointing at its stopped marketplace.
    model::windowState().itemList().removeAll();
    model::windowState().runLog().clear();
    exporting::setExportPolicy({});
    runtime::setSaveFileChooser(
        [this](const std::string&, const std::string&) { return csvPath.string(); });
    return true;
  }
  void stop() {
    runtime::setSaveFileChooser({});
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  market::Server server;
  std::filesystem::path dir;
  std::filesystem::path csvPath;
};

}  // namespace luxi::test_support
