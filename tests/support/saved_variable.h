#pragma once
// An environment variable a test changes, put back as it was when the test ends, whatever happens.

#include <stdlib.h>

#include <optional>
#include <string>

namespace luxi::test_support {

class SavedVariable {
 public:
  explicit SavedVariable(std::string name) : name_(std::move(name)) {
    if (const char* v = ::getenv(name_.c_str())) value_ = v;
  }
  ~SavedVariable() { value_ ? ::setenv(name_.c_str(), value_->c_str(), 1) : ::unsetenv(name_.c_str()); }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> value_;
};

}  // namespace luxi::test_support
