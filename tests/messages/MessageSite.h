#pragma once
// A fresh site started as the web application starts it, with accounts inserted as rows and a
// host per signed-in administrator (all sharing the application store), to run the message and
// condition commands through the in-process host.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/SignIn.h"
#include "frame/SystemAction.h"
#include "host/InProcessHost.h"
#include "platform/Variant.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/Forms.h"
#include "support/TestDb.h"

namespace tavro::test {

class MessageSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    app_ = std::make_shared<Application>();
    app_->Set("ConnectionString", Variant(connectionString()));
    conn().Execute("update SystemConfig set ListViewNum = 15");
    StartWebApplication(*app_, site());
    admin_ = static_cast<int>(
        conn()
            .Scalar("select AdminID from Admin where AdminName = ?", {Variant("admin")})
            .ToInt64());
  }

  // An account row that is not a super administrator; answers its AdminID.
  int AddAccount(const std::string& name) { return AddAdmin(conn(), name, name + "123"); }

  // A host whose session is signed in as the account (nobody when name is empty).
  InProcessHost& As(const std::string& name) {
    auto session = std::make_shared<Session>();
    if (!name.empty()) {
      EXPECT_TRUE(FillAdminSession(conn(), *session, name)) << name;
    }
    hosts_.push_back(std::make_unique<InProcessHost>(site(), app_, session));
    return *hosts_.back();
  }

  static InProcessRequest QueryOf(const Fields& fields) {
    InProcessRequest r;
    for (const auto& [name, value] : fields) r.Query(name, value);
    return r;
  }

  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }

  // The newest log row as "admin | operation | description".
  std::string LastLog() {
    RecordSet rs = conn().Query("select AdminID, LogOpr, Description from Log order by LogID desc");
    if (rs.Eof()) return "<no log>";
    return std::to_string(rs.Int(0)) + " | " + rs.Text(1) + " | " + rs.Text(2);
  }

  std::shared_ptr<Application> app_;
  std::vector<std::unique_ptr<InProcessHost>> hosts_;
  int admin_ = 0;
};

}  // namespace tavro::test
