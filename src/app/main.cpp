// Luxi's entry point. Until the window lands, the program comes up headless: it creates the
// shared state, builds the field rules on the start-up worker and reports that it came up.

#include <chrono>
#include <cstdio>
#include <thread>

#include "export/field_rules.h"
#include "shell/shared_state.h"

int main() {
  using namespace luxi;
  shell::createSharedState();
  std::thread(exporting::setUpFieldRules).detach();

  for (int i = 0; i < 500 && shell::sharedState().fieldRules()->patterns.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto rules = shell::sharedState().fieldRules();
  std::printf("Luxi is up: %zu field patterns, CSV header of %zu bytes.\n", rules->patterns.size(),
              rules->csvHeader.size());
  shell::endProgram(0);
}
