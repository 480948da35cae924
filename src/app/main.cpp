// Luxi's entry point: the start sequence of the window program. The headless command line will
// branch off before any window exists (see runCommandLine).

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "export/field_rules.h"
#include "shell/qt/main_window.h"
#include "shell/qt/qt_seams.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"

#if __has_include("web/marketplace.h")
#include "web/marketplace.h"
#define LUXI_HAVE_MARKETPLACE_HOSTS 1
#endif

namespace {

// The host of item pages, for the sample address in the links box hint.
std::string itemPageHost() {
#ifdef LUXI_HAVE_MARKETPLACE_HOSTS
  return luxi::web::marketplace::itemPageHost();
#else
  return "item.taobao.com";
#endif
}

// `luxi export ...`: the headless command line, which works on the window state alone. It is not
// part of this build yet.
int runCommandLine(int, char**) {
  std::fprintf(stderr, "luxi: the command line is not available in this build\n");
  return 2;
}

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
  if (argc > 1 && std::string_view(argv[1]) == "export") return runCommandLine(argc, argv);

  QApplication application(argc, argv);
  shell::createSharedState();
  // The release at exit runs once, on the end-program path: closing the main window ends the
  // program through shell::endProgram, and so does the end of the event loop below.
  shell::qt::installQtSeams();

  shell::WindowState& state = shell::windowState();
  state.setLinksBoxHint(shell::linksBoxHint(itemPageHost()));
  shell::qt::MainWindow window(state, startFieldRuleWorker);
  window.show();
  // For screenshots and demos: start with the category window shown, as the toggle shows it.
  if (const char* show = std::getenv("LUXI_SHOW_CATEGORY_WINDOW"); show && std::string_view(show) == "1")
    state.click(shell::control::kSideToggle);

  application.exec();
  shell::endProgram(0);
}
