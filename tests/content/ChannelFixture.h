#pragma once
// A fresh site whose administrator is signed in through the sign-in commands, with helpers to
// run the channel commands through the in-process host and read what they answered.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/InProcessHost.h"
#include "platform/Variant.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/Forms.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"

namespace tavro::test {

// "source | description" of an error-back answer, or "<no error>".
inline std::string ErrorOf(const std::string& body) { return ErrorBackOf(body); }

class ChannelTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    host_->App().Set("ConnectionString", Variant(connectionString()));
    SignIn(TestDb::kAdminName, TestDb::kAdminPassword);
    ASSERT_EQ(host_->Sess().Get("IsAdmin").ToText(), "True");
  }

  InProcessHost& host() { return *host_; }

  // Signs in through the verification-code and login commands, as the browser does.
  void SignIn(const std::string& name, const std::string& password) {
    SignInThroughLogin(host(), name, password);
  }

  // A fresh session on the same site, signed in as a new administrator who is not a super
  // administrator but holds "AF001" on the given channel.
  void SignInAsChannelAdmin(int channelID) {
    GrantChannelRight(conn(), AddAdmin(conn(), "chief", "chief123"), channelID, "AF001");
    host().Sess().Clear();
    SignIn("chief", "chief123");
    ASSERT_EQ(host().Sess().Get("IsAdmin").ToText(), "False");
  }

  // The form of the add-channel page with every field filled; fields in `change` replace or
  // (with an empty name) drop nothing: they override by name, and a value of "\x01" removes
  // the field.
  static Fields AddForm(const std::string& name, int parentID, const std::string& channelPath,
                        const std::string& imagePath, const Fields& change = {}) {
    Fields f = {{"ChannelName", name},
                {"ParentID", std::to_string(parentID)},
                {"ChannelPath", channelPath},
                {"ImagePath", imagePath},
                {"NamedRule", "1"},
                {"FileExpend", ".html"},
                {"TitleListNum", "20"},
                {"IndexPage", "index.html"},
                {"IndexTemplate", "/templates/list.html"},
                {"DetailTemplate", "/templates/detail.html"},
                {"IsClose", "0"},
                {"StateAfterAdd", "2"},
                {"IndexCount", "3"},
                {"IsPublicBy", "1"}};
    return WithFields(f, change);
  }

  RecordingResponse Call(const std::string& command, InProcessRequest request = {}) {
    return host().Call(command, std::move(request));
  }

  // Adds a channel through ActionChannel.Insert and answers its new ChannelID.
  int AddChannel(const std::string& name, int parentID, const std::string& channelPath = "",
                 const std::string& imagePath = "", const Fields& change = {}) {
    const std::string path = channelPath.empty() ? "/c/" + name : channelPath;
    const std::string image = imagePath.empty() ? "/up/" + name : imagePath;
    RecordingResponse r =
        Call("ActionChannel.Insert", FormOf(AddForm(name, parentID, path, image, change)));
    EXPECT_EQ(ErrorOf(r.Body()), "<no error>");
    return static_cast<int>(conn().Scalar("select max(ChannelID) from Channel").ToInt64());
  }

  RecordingResponse DeleteChannel(int channelID) {
    return Call("ActionChannel.Delete",
                InProcessRequest().Query("ChannelID", std::to_string(channelID)));
  }

  RecordingResponse Move(int channelID, const std::string& orderType, int dOrder) {
    return Call("ActionChannel.Order", InProcessRequest()
                                           .Form("ChannelID", std::to_string(channelID))
                                           .Form("OrderType", orderType)
                                           .Form("DOrder", std::to_string(dOrder)));
  }

  std::string Text(int channelID, const std::string& column) {
    return ChannelColumn(conn(), channelID, column).ToText();
  }
  int64_t Int(int channelID, const std::string& column) {
    return ChannelColumn(conn(), channelID, column).ToInt64();
  }
  int64_t Count(const std::string& sql, const Params& params = {}) {
    return conn().Scalar(sql, params).ToInt64();
  }
  int64_t ChannelCount() { return Count("select count(*) from Channel"); }

  // "id:order" of the children of parentID by position.
  std::string Positions(int parentID) {
    std::string out;
    RecordSet rs = conn().Query(
        "select ChannelID, Order_ from Channel where ParentID = ? order by Order_, ChannelID",
        {Variant(parentID)});
    for (; !rs.Eof(); rs.MoveNext()) {
      if (!out.empty()) out += ' ';
      out += std::to_string(rs.Int(0)) + ":" + std::to_string(rs.Int(1));
    }
    return out;
  }

  // The newest log row as "operation | description", with the acting administrator checked.
  std::string LastLog() { return LastLogRow(conn(), host()); }

  std::unique_ptr<InProcessHost> host_;
};

}  // namespace tavro::test
