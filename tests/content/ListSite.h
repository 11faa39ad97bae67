#pragma once
// A fresh site started as the web application starts it, its administrator signed in through
// the sign-in commands, with helpers to add channels, articles and extra pages as rows and to
// run the list commands through the in-process host.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/SystemAction.h"
#include "host/InProcessHost.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "store/Store.h"
#include "support/Answers.h"
#include "support/Builders.h"
#include "support/Forms.h"
#include "support/SiteSession.h"
#include "support/TestDb.h"

namespace tavro::test {

// The text of every <field> of the document in order, read by an XML parser from the bytes
// as delivered (GB2312); "<not xml>" when the bytes do not parse.
inline std::vector<std::string> ParsedFields(const std::string& bytes) {
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return {"<not xml>"};
  std::vector<std::string> out;
  std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
  while (!stack.empty()) {
    xmlNodePtr node = stack.back();
    stack.pop_back();
    if (!node) continue;
    if (node->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(node->name), "field") == 0) {
      xmlChar* text = xmlNodeGetContent(node);
      out.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
      continue;
    }
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr c = node->children; c; c = c->next) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  xmlFreeDoc(doc);
  return out;
}

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

inline std::string StyleSheet(const std::string& path) {
  return "<?xml-stylesheet type=\"text/xsl\" href=\"" + path + "\"?>";
}

// One <record> of a records element.
inline std::string Record(const std::vector<std::string>& fields) {
  std::string out = "<record>";
  for (const std::string& f : fields) out += "<field><![CDATA[" + f + "]]></field>";
  return out + "</record>";
}

// A records element with paging attributes, the rows and the closing empty record.
inline std::string Records(int allPage, int nowPage, int everyPage, int allCount,
                           const std::vector<std::vector<std::string>>& rows) {
  std::string out = "<records allPage=\"" + std::to_string(allPage) + "\" nowPage=\"" +
                    std::to_string(nowPage) + "\" everyPage=\"" + std::to_string(everyPage) +
                    "\" allCount=\"" + std::to_string(allCount) + "\"  >";
  for (const auto& row : rows) out += Record(row);
  return out + Record({""}) + "</records>";
}

// An unpaged records element.
inline std::string PlainRecords(const std::vector<std::vector<std::string>>& rows) {
  std::string out = "<records>";
  for (const auto& row : rows) out += Record(row);
  return out + Record({""}) + "</records>";
}

class ListSite : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    host_->App().Set("ConnectionString", Variant(connectionString()));
    conn().Execute("update SystemConfig set ListViewNum = 15, indexName = ?, indexPath = ?",
                   {Variant("index.html"), Variant("/")});
    StartWebApplication(host_->App(), site());
    SignIn(TestDb::kAdminName, TestDb::kAdminPassword);
    ASSERT_EQ(host_->Sess().Get("IsAdmin").ToText(), "True");
  }

  InProcessHost& host() { return *host_; }

  // Signs in through the verification-code and login commands, as the browser does.
  void SignIn(const std::string& name, const std::string& password) {
    SignInThroughLogin(host(), name, password);
  }

  // A fresh session signed in as a new administrator who is not a super administrator and
  // holds pCode on channelID (no right when channelID is 0).
  void SignInAsClerk(int channelID, const std::string& pCode) {
    const int adminID = AddAdmin(conn(), "clerk", "clerk123");
    if (channelID != 0) GrantChannelRight(conn(), adminID, channelID, pCode);
    host().Sess().Clear();
    SignIn("clerk", "clerk123");
    ASSERT_EQ(host().Sess().Get("IsAdmin").ToText(), "False");
  }

  int AdminID() { return static_cast<int>(host().Sess().Get("AdminId").ToInt64()); }

  // Adds a channel row (a top channel when parentID is 0) and answers its id.
  int AddChannel(const std::string& name, const std::string& channelPath, int parentID = 0) {
    return test::AddChannel(conn(), name, channelPath, parentID,
                            {{"ImagePath", Variant("/up" + channelPath)}});
  }

  // Adds an article row; columns in `extra` override the defaults.
  int AddArticle(int channelID, const std::string& title, const Columns& extra = {}) {
    return test::AddArticle(conn(), channelID, title,
                            With({{"InsertManID", Variant(AdminID())}}, extra));
  }

  int AddAdditive(int channelID, const std::string& name, const std::string& fileName,
                  bool isPublicBy) {
    return static_cast<int>(conn().Insert("Additive", "AdditiveID",
                                          {{"AdditiveName", Variant(name)},
                                           {"ChannelID", Variant(channelID)},
                                           {"AdditiveTemplate", Variant("/templates/a.html")},
                                           {"FileName", Variant(fileName)},
                                           {"IsPublicBy", Variant(isPublicBy ? 1 : 0)}}));
  }

  RecordingResponse Call(const std::string& command, InProcessRequest request = {}) {
    return host().Call(command, std::move(request));
  }

  // XMLArticle.List with the given fields in the combined request (query string).
  RecordingResponse List(const Fields& fields) {
    InProcessRequest r;
    for (const auto& [name, value] : fields) r.Query(name, value);
    return Call("XMLArticle.List", std::move(r));
  }

  std::unique_ptr<InProcessHost> host_;
};

// The records element of an answer.
inline std::string RecordsOf(const std::string& body) {
  const size_t start = body.find("<records");
  if (start == std::string::npos) return "<no records>";
  if (body.compare(start, 11, "<records />") == 0) return "<records />";
  const size_t end = body.find("</records>", start);
  return body.substr(start, end + 10 - start);
}

}  // namespace tavro::test
