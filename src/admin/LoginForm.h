#pragma once
// Page class LoginForm: bound by the sign-in page; keeps the connection string and does nothing
// else (no check, no output, no redirect).

#include <string>

#include "host/Registry.h"

namespace tavro {

class LoginForm : public PageObject {
 public:
  void OnStartPage(ScriptingContext& objSC) override;

  const std::string& ConnectionString() const { return connectionString_; }

 private:
  std::string connectionString_;
};

}  // namespace tavro
