#pragma once
// A fresh site whose first administrator is signed in through the sign-in commands, with helpers
// to call the account, team, rights and maintenance commands and read what they answered.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/InProcessHost.h"
#include "platform/PasswordHash.h"
#include "platform/Variant.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"

namespace tavro::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

class AdminSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    host_->App().Set("ConnectionString", Variant(connectionString()));
    host_->App().Set("ListViewNum", Variant(20));
    SignIn(TestDb::kAdminName, TestDb::kAdminPassword);
    ASSERT_EQ(host_->Sess().Get("IsAdmin").ToText(), "True");
    adminId_ = static_cast<int>(host_->Sess().Get("AdminId").ToInt64());
  }

  InProcessHost& host() { return *host_; }

  // Verification code, then sign-in, as the browser does; answers the login's redirect.
  std::string SignIn(const std::string& name, const std::string& password,
                     const std::string& address = "") {
    RecordingResponse code = host().Call("SystemAction.verifycode");
    const std::string prefix = "verifycode=";
    EXPECT_EQ(code.Body().rfind(prefix, 0), 0u) << code.Body();
    InProcessRequest request;
    request.Form("AdminName", name)
        .Form("Password", password)
        .Form("verifycode", code.Body().substr(prefix.size()));
    if (!address.empty()) request.SetServerVariable("REMOTE_ADDR", address);
    return host().Call("SystemAction.login", std::move(request)).RedirectUrl();
  }

  // A fresh session signed in as that account.
  void SignInAs(const std::string& name, const std::string& password) {
    host().Sess().Clear();
    ASSERT_EQ(SignIn(name, password), "/cms/web/index.asp") << name;
  }

  // An account added directly, with the strong hash (or the given stored text).
  int AddAccount(const std::string& name, const std::string& password, bool super,
                 const std::string& stored = "") {
    return static_cast<int>(conn().Insert(
        "Admin", "AdminID",
        {{"AdminName", Variant(name)},
         {"Password", Variant(stored.empty() ? PasswordHash::Make(password) : stored)},
         {"IsAdmin", Variant(super ? 1 : 0)},
         {"Description", Variant("")}}));
  }

  int AddTeam(const std::string& name) {
    return static_cast<int>(conn().Insert(
        "Team", "TeamID", {{"TeamName", Variant(name)}, {"Description", Variant("")}}));
  }

  static InProcessRequest FormOf(const Fields& fields) {
    InProcessRequest r;
    for (const auto& [name, value] : fields) r.Form(name, value);
    return r;
  }
  static InProcessRequest QueryOf(const Fields& fields) {
    InProcessRequest r;
    for (const auto& [name, value] : fields) r.Query(name, value);
    return r;
  }

  RecordingResponse Call(const std::string& command, InProcessRequest request = {}) {
    return host().Call(command, std::move(request));
  }

  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }
  std::string Text(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToText();
  }

  // The newest log row as "operation | description", with the acting administrator checked.
  std::string LastLog() { return LastLogRow(conn(), host()); }

  std::unique_ptr<InProcessHost> host_;
  int adminId_ = 0;
};

}  // namespace tavro::test
