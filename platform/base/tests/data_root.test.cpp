#include "base/data_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace tq {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataRoot, PrefersTheTestOverrideThenXdgThenHome) {
  {
    ScopedEnv a("TQ_DATA_DIR", "/tmp/tq-override");
    ScopedEnv b("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(dataRoot().value(), "/tmp/tq-override");
  }
  {
    ScopedEnv a("TQ_DATA_DIR", nullptr);
    ScopedEnv b("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(dataRoot().value(), "/xdg/com.vantrelle.quorvia");
  }
  {
    ScopedEnv a("TQ_DATA_DIR", nullptr);
    ScopedEnv b("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv c("HOME", "/home/u");
    EXPECT_EQ(dataRoot().value(), "/home/u/.local/share/com.vantrelle.quorvia");
  }
}

TEST(DataRoot, FailsWithoutAnyAbsoluteBase) {
  ScopedEnv a("TQ_DATA_DIR", nullptr);
  ScopedEnv b("XDG_DATA_HOME", nullptr);
  ScopedEnv c("HOME", "");
  auto root = dataRoot();
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.reason(), "data folder unavailable");
}

}  // namespace
}  // namespace tq
