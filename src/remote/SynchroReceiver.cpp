/*
 * Checks a posted synchronisation request and applies its statements to a remote-layout database.
 * Receive first calls KeyAccepted (the path shape, then a fresh token file holding the key) and
 * reads the body with ReadDocument. It then parses every statement with SynchroStatements::Parse
 * before any database is opened, opens the database named by DataPath, checks its tables, and
 * applies all statements in one transaction. NewKey, TokenText, SqlElement and DocumentText
 * produce the sender's side of the same format, and every outcome is an Answer built by Reply.
 */
#include "remote/SynchroReceiver.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <filesystem>
#include <vector>

#include "frame/D_PageCount.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Files.h"
#include "platform/Xml.h"
#include "remote/SynchroStatements.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro::SynchroReceiver {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "TAVRO-SYNCHRO-RECEIVER 1\n";

Answer Reply(int status, std::string_view text) {
  // The reason is XML-encoded into <Result>, so a quoted statement or error description cannot
  // break the document.
  return {status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Result>" +
                      SystemCommon::EncodeXml(text) + "</Result>"};
}

struct Document {
  std::vector<std::string> sqls;
  std::string dataPath;
};

}  // namespace

std::string SqlElement(std::string_view statement) {
  return "<Sql><![CDATA[" + D_PageCount::CData(Xml::KeepForbidden(statement)) + "]]></Sql>";
}

std::string DocumentText(std::string_view deleteTypes, std::string_view pkids,
                         std::string_view sqls, std::string_view dataPath) {
  // deleteTypes, pkids and sqls are inserted as given, so sqls must already be SqlElement output;
  // only dataPath is encoded here.
  return "<?xml version='1.0' encoding='UTF-8' ?><Node><DeleteTypes>" + std::string(deleteTypes) +
         "</DeleteTypes><PKIDs>" + std::string(pkids) + "</PKIDs><Sqls>" + std::string(sqls) +
         "</Sqls><DataPath>" + SystemCommon::EncodeXml(Xml::KeepForbidden(dataPath)) +
         "</DataPath></Node>";
}

namespace {

// The statements and DataPath of a posted document; false when it is not one.
bool ReadDocument(std::string_view body, Document& out) {
  try {
    const Xml::Document doc = Xml::Document::LoadBytes(body, {}, "synchronisation request");
    const Xml::Node root = doc.Root();
    // The document element must be <Node>; DeleteTypes and PKIDs are not read. Sql elements are
    // collected from every Sqls element in document order.
    if (!root || root.Name() != "Node") return false;
    for (const Xml::Node& sqls : root.Children("Sqls")) {
      for (const Xml::Node& sql : sqls.Children("Sql")) {
        out.sqls.push_back(Xml::RestoreForbidden(sql.Text()));
      }
    }
    out.dataPath = Xml::RestoreForbidden(root.ChildText("DataPath"));
    return true;
  } catch (const CmsError&) {
    return false;
  }
}

// The token at the receiver's path holds the key and is fresh.
bool TokenAccepts(const std::string& webRoot, std::string_view sitePath, std::string_view key) {
  // This is checked before the file system is touched; NewKey always yields 32 characters.
  if (key.size() != 32) return false;
  SitePaths::Rules rules;
  rules.allowed = {"/data"};
  fs::path file;
  try {
    file = SitePaths::ForChange(webRoot, sitePath, rules);
  } catch (const CmsError&) {
    return false;
  }
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link at the path is refused even when it
  // points to a valid token.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  const auto written = fs::last_write_time(file, ec);
  // A file written more than kTokenLifetime (60 minutes) ago is refused, and so is one whose time
  // cannot be read.
  if (ec || fs::file_time_type::clock::now() - written > kTokenLifetime) return false;
  std::string text;
  try {
    text = Files::ReadBytes(file.string());
  } catch (const CmsError&) {
    return false;
  }
  const std::string expected = TokenText(key);
  // Lengths are compared first because CRYPTO_memcmp needs equal sizes; it then compares without
  // stopping at the first differing byte.
  return text.size() == expected.size() &&
         CRYPTO_memcmp(text.data(), expected.data(), text.size()) == 0;
}

// The remote-layout database named by DataPath's last segment, in the site's /data folder.
std::string DatabaseOf(const std::string& webRoot, std::string_view dataPath) {
  // Only the last segment counts, whatever the separator, so "C:\site\data\Remote.mdb" and
  // "/x/Remote.mdb" both name /data/Remote.mdb.
  const size_t slash = dataPath.find_last_of("/\\");
  const std::string name(slash == std::string_view::npos ? dataPath : dataPath.substr(slash + 1));
  if (!SitePaths::IsPlainName(name) || !Ascii::EndsWithNoCase(name, ".mdb")) {
    Raise(ErrNo::Input, "DataPath", "数据库文件名无效：" + name);
  }
  SitePaths::Rules rules;
  rules.allowed = {"/data"};
  const fs::path file = SitePaths::ForChange(webRoot, "/data/" + name, rules);
  if (!fs::is_regular_file(fs::symlink_status(file))) {
    Raise(ErrNo::Missing, "DataPath", "数据库文件不存在：/data/" + name);
  }
  return file.string();
}

void CheckRemoteLayout(Connection& remote) {
  const int64_t layout = remote
                             .Scalar(
                                 "select count(*) from sqlite_master where type = 'table' and "
                                 "name in ('Channel', 'Article')")
                             .ToInt64();
  const int64_t site = remote
                           .Scalar(
                               "select count(*) from sqlite_master where type = 'table' and name = "
                               "'SystemConfig'")
                           .ToInt64();
  // Channel and Article must both be tables (a count of 2) and SystemConfig must be absent, so a
  // database with a SystemConfig table is refused.
  if (layout != 2 || site != 0) {
    Raise(ErrNo::Input, "DataPath", "不是远程内容数据库");
  }
}

}  // namespace

std::string NewKey() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 only on success; on any other result the call raises rather than use the
  // unfilled bytes.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    Raise(ErrNo::InvalidArgument, "SynchroReceiver", "The system's random source failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // The high nibble comes first, so byte 0xA7 gives "a7" and 16 bytes give 32 characters.
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::string TokenText(std::string_view key) {
  return std::string(kMarker) + std::string(key) + "\n";
}

bool IsReceiverPath(std::string_view sitePath) {
  // The length 20 is 6 for "/data/", 10 name characters and 4 for ".asp". Only "/data/" ignores
  // case, so "/DATA/ab12cd34ef.asp" passes but "/data/AB12cd34ef.asp" and "/data/ab12cd34ef.ASP"
  // do not.
  if (sitePath.size() != 20 || !Ascii::StartsWithNoCase(sitePath, "/data/")) return false;
  if (sitePath.substr(16) != ".asp") return false;
  for (char c : sitePath.substr(6, 10)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool KeyAccepted(const std::string& webRoot, std::string_view sitePath, std::string_view key) {
  return IsReceiverPath(sitePath) && TokenAccepts(webRoot, sitePath, key);
}

Answer Receive(const std::string& webRoot, std::string_view sitePath, std::string_view key,
               std::string_view body) {
  if (!KeyAccepted(webRoot, sitePath, key)) {
    return Reply(403, "拒绝：没有有效的同步凭据");
  }
  Document doc;
  if (!ReadDocument(body, doc)) return Reply(400, "请求不是同步文档");
  std::vector<SynchroStatements::Statement> statements;
  for (const std::string& sql : doc.sqls) {
    auto st = SynchroStatements::Parse(sql);
    // One unrecognised statement refuses the whole request before any database is opened; the
    // reply quotes at most its first 120 bytes.
    if (!st) return Reply(200, "语句不被接受：" + sql.substr(0, 120));
    statements.push_back(std::move(*st));
  }
  try {
    auto remote = Connection::Open("sqlite:" + DatabaseOf(webRoot, doc.dataPath));
    CheckRemoteLayout(*remote);
    // The layout check runs before the transaction, and any CmsError below skips Commit, so none
    // of the request's statements is committed.
    Transaction tx(*remote);
    for (const auto& st : statements) SynchroStatements::Apply(*remote, st);
    tx.Commit();
  } catch (const CmsError& e) {
    // Failures after the key and document checks answer status 200 with the reason; only a refused
    // key (403) or a body that is not a document (400) change the status.
    return Reply(200, e.Source() + ":" + e.Description());
  }
  return Reply(200, "1");
}

}  // namespace tavro::SynchroReceiver
