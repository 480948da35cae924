/*
 * TextSet and the field rules each guard their data with their own mutex, one call at a time. The
 * field rules are published as a pointer to a const set, so a reader keeps its snapshot while a
 * newer one replaces it. The shared state is created once and never freed, and the release steps
 * run at most once before the process ends.
 */
#include "model/shared_state.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace luxi::model {

bool TextSet::addIfAbsent(const std::string& t) {
  std::lock_guard lock(mutex_);
  // insert reports false for a text that is already present.
  return texts_.insert(t).second;
}

bool TextSet::remove(const std::string& t) {
  std::lock_guard lock(mutex_);
  return texts_.erase(t) > 0;
}

std::vector<std::string> TextSet::listAll() const {
  std::lock_guard lock(mutex_);
  return {texts_.begin(), texts_.end()};
}

std::size_t TextSet::size() const {
  std::lock_guard lock(mutex_);
  return texts_.size();
}

void TextSet::clear() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

std::shared_ptr<const FieldRules> SharedState::fieldRules() const {
  std::lock_guard lock(fieldRulesMutex_);
  return fieldRules_;
}

void SharedState::setFieldRules(FieldRules rules) {
  // Built before locking, so the lock covers only the pointer swap.
  auto next = std::make_shared<const FieldRules>(std::move(rules));
  std::lock_guard lock(fieldRulesMutex_);
  fieldRules_ = std::move(next);
}

namespace {

// Never deleted: workers may still use the state while the process ends.
std::atomic<SharedState*> theState{nullptr};
std::mutex releaseMutex;
std::vector<std::function<void()>>& releaseSteps() {
  static auto* steps = new std::vector<std::function<void()>>;
  return *steps;
}
bool released = false;

}  // namespace

void createSharedState() {
  static std::once_flag once;
  std::call_once(once, [] { theState.store(new SharedState); });
}

SharedState& sharedState() {
  SharedState* s = theState.load();
  if (!s) {
    createSharedState();
    s = theState.load();
  }
  return *s;
}

void onRelease(std::function<void()> step) {
  std::lock_guard lock(releaseMutex);
  releaseSteps().push_back(std::move(step));
}

bool releaseAtExit() {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(releaseMutex);
    if (released) return false;
    released = true;
    // The steps run after unlocking, so a step may call onRelease without deadlocking; steps added
    // from now on are never run.
    steps.swap(releaseSteps());
  }
  for (auto& step : steps) {
    try {
      step();
    } catch (...) {
      // A failing release step must not keep the program from ending.
    }
  }
  return true;
}

void endProgram(int code) {
  releaseAtExit();
  std::cout.flush();
  std::cerr.flush();
  // _Exit runs no atexit handlers or destructors, so every output stream is flushed here first.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace luxi::model
