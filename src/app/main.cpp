// Luxi's entry point: the start sequence of the window program. The headless command line
// (`luxi list ...`, `luxi export ...`) branches off before any window exists.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/check_command.h"
#include "app/export_command.h"
#include "app/history_command.h"
#include "app/language.h"
#include "app/list_command.h"
#include "app/output_encoding.h"
#include "export/export_run.h"
#include "export/field_rules.h"
#include "export/link_adding.h"
#include "gui/main_window.h"
#include "gui/qt_seams.h"
#include "model/demo.h"
#include "model/window_state.h"
#include "runtime/release.h"
#include "shop/query_controls.h"

#include "web/marketplace.h"

namespace {

constexpr const char* kUsage = QT_TRANSLATE_NOOP(
    "Cli",
    "Usage: luxi                 open the window\n"
    "       luxi list ...        list a shop's items without a display\n"
    "       luxi export ...      export items to a CSV file without a display\n"
    "       luxi history ...     show or forget what the shop history remembers\n"
    "       luxi check FILE.csv  name every problem of a CSV file and its pictures by line, or\n"
    "                            fetch the pictures an export left out (--fetch-missing)\n"
    "       luxi --help          print this text and the options of every command\n"
    "       luxi --demo-shops 'A,B'  open the window for the demo: its run log names the\n"
    "                            marketplace of LUXI_MARKETPLACE and the shops A and B, and\n"
    "                            the shop name box holds A (tools/demo.sh, 鹭溪（演示）)\n");

// The start-up worker: builds the field rules. Nothing waits for it; if it fails, the CSV header
// and the field patterns stay empty.
void startFieldRuleWorker() {
  std::thread([] {
    try {
      luxi::exporting::setUpFieldRules();
    } catch (...) {
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace luxi;
  using app::Cli;
  // The demo's launcher names its shops: the window's one option.
  std::optional<std::string> demoShops;
  if (argc == 3 && std::string_view(argv[1]) == "--demo-shops") demoShops = argv[2];
  if (argc == 2 && std::string_view(argv[1]).rfind("--demo-shops=", 0) == 0)
    demoShops = std::string(argv[1] + std::string_view("--demo-shops=").size());
  if (argc > 1 && !demoShops) {
    app::useLocaleEncoding();
    app::readArgumentsInLocaleEncoding(argc, argv);
    const std::string_view command = argv[1];
    // The command line ends through the program's own end, so the cookie store is saved and
    // workers still busy (an abandoned download) are not waited for.
    if (command == "list") runtime::endProgram(app::runListCommand(argc - 1, argv + 1));
    if (command == "export") runtime::endProgram(app::runExportCommand(argc - 1, argv + 1));
    if (command == "history") return app::runHistoryCommand(argc - 1, argv + 1);
    if (command == "check") runtime::endProgram(app::runCheckCommand(argc - 1, argv + 1));
    if (command == "--help" || command == "-h") {
      std::printf("%s\n%s\n%s\n%s\n%s", Cli::say(kUsage).c_str(), app::listUsage().c_str(),
                  app::exportUsage().c_str(), app::historyUsage().c_str(), app::checkUsage().c_str());
      return 0;
    }
    std::fprintf(stderr, "%s\n%s", Cli::say("luxi: unknown command %1", {argv[1]}).c_str(),
                 Cli::say(kUsage).c_str());
    return 2;
  }

  QApplication application(argc, argv);
  // The release at exit runs once, on the end-program path: closing the main window ends the
  // program through runtime::endProgram, and so does the end of the event loop below.
  gui::installQtSeams();
  app::startHistoryRecorder();

  model::WindowState& state = model::windowState();
  state.setLinksBoxHint(model::linksBoxHint(web::marketplace::itemPageHost()));
  exporting::registerLinkCommands();
  exporting::registerExportCommands();
  app::registerCheckCommands();
  shop::registerQueryCommands();
  gui::MainWindow window(state, startFieldRuleWorker);
  window.show();
  if (demoShops) model::showDemo(model::demoShopNames(*demoShops), "http://" + web::marketplace::shopSearchHost() + "/");
  // For screenshots and demos: start with the category window shown, as the toggle shows it.
  if (const char* show = std::getenv("LUXI_SHOW_CATEGORY_WINDOW"); show && std::string_view(show) == "1")
    state.click(model::control::kSideToggle);

  application.exec();
  runtime::endProgram(0);
}
