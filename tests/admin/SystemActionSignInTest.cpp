// The sign-in commands of SystemAction run through the in-process host against a fresh site.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/LoginForm.h"
#include "admin/SignInThrottle.h"
#include "host/InProcessHost.h"
#include "platform/PasswordDigest.h"
#include "platform/PasswordHash.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestDb.h"

namespace tavro {
namespace {

using test::TestDb;

// Turns %XX escapes back into bytes (the redirect values are UTF-8).
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two characters follow it; one nearer the end is copied as is. '+'
    // is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      // Two hex digits become one byte, so "%E7%BC%96" gives the three UTF-8 bytes of one
      // character.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of one query field of a redirect location.
std::string QueryValue(const std::string& location, const std::string& name) {
  size_t q = location.find('?');
  if (q == std::string::npos) return "<none>";
  std::string query = location.substr(q + 1);
  size_t pos = 0;
  // Fields are split at '&', and the first whose name before '=' matches wins. For
  // "?Error=x&AdminName=c%20d" and "AdminName" the answer is "c d".
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return Unescape(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return "<none>";
}

class SignInCommands : public test::DbTest {
 protected:
  void SetUp() override {
    test::DbTest::SetUp();
    // When the database is unavailable, the test is skipped before any host is made.
    if (IsSkipped()) return;
    host_ = std::make_unique<InProcessHost>(site());
    // The commands read the connection string from application state, which points them at the
    // test database.
    host_->App().Set("ConnectionString", Variant(connectionString()));
  }

  InProcessHost& host() { return *host_; }

  std::string IssueCode() {
    RecordingResponse r = host().Call("SystemAction.verifycode");
    // The answer is "verifycode=" followed by the code; the prefix is cut off.
    return r.Body().substr(std::string("verifycode=").size());
  }

  // Only the three form fields are sent, with no REMOTE_ADDR server variable.
  RecordingResponse Login(const std::string& name, const std::string& password,
                          const std::string& code) {
    return host().Call("SystemAction.login", InProcessRequest()
                                                 .Form("AdminName", name)
                                                 .Form("Password", password)
                                                 .Form("verifycode", code));
  }

  // Counts Log rows of one operation, so the tests can see what each command wrote.
  int64_t LogRows(const std::string& opr) {
    return conn().Scalar("select count(*) from Log where LogOpr = ?", {Variant(opr)}).ToInt64();
  }

  // An account as an older database holds it: the password as the legacy digest.
  int AddAdmin(const std::string& name, const std::string& password, bool isAdmin) {
    return test::AddAdmin(conn(), name, password, isAdmin);
  }

  void ExpectRepeatedFailuresRefused();

  // Owned by the fixture and made afresh in each SetUp.
  std::unique_ptr<InProcessHost> host_;
};

TEST_F(SignInCommands, VerifyCodeAnswersAFreshCodeAndKeepsItInTheSession) {
  RecordingResponse first = host().Call("SystemAction.verifycode");
  std::string body = first.Body();
  // rfind at position 0 checks the prefix; 11 is its length.
  ASSERT_EQ(body.rfind("verifycode=", 0), 0u) << body;
  std::string code = body.substr(11);
  ASSERT_EQ(code.size(), 5u);
  // Each of the five characters is a digit or a lower-case letter.
  for (char c : code) {
    EXPECT_NE(std::string("0123456789abcdefghijklmnopqrstuvwxyz").find(c), std::string::npos)
        << code;
  }
  EXPECT_EQ(host().Sess().Get("verifycode").ToText(), code);

  // A second issue replaces the code held in the session.
  std::string second = IssueCode();
  EXPECT_EQ(host().Sess().Get("verifycode").ToText(), second);
}

TEST_F(SignInCommands, FailedSignInsRedirectToTheSignInPageAndChangeNothing) {
  struct Case {
    const char* what;
    bool issueCode;
    std::string typedCode;  // "*" stands for the issued code
    std::string name;
    std::string password;
    std::string error;
  };
  // "zzzzzz" has six characters, so it can never equal a five-character code. The quoted name
  // shows that quote characters in the fields do not change the outcome.
  const Case cases[] = {
      {"empty code", true, "", TestDb::kAdminName, TestDb::kAdminPassword, "验证码出错！8000"},
      {"wrong code", true, "zzzzzz", TestDb::kAdminName, TestDb::kAdminPassword,
       "验证码出错！8000"},
      {"no code issued", false, "abcde", TestDb::kAdminName, TestDb::kAdminPassword,
       "验证码出错！8000"},
      {"wrong password", true, "*", TestDb::kAdminName, "not-it", "用户名或密码出错！8000"},
      {"unknown name", true, "*", "nobody", TestDb::kAdminPassword, "用户名或密码出错！8000"},
      {"name with a quote", true, "*", "admin' or '1'='1", "x' or '1'='1",
       "用户名或密码出错！8000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the session makes "no code issued" really have none, and keeps each case from using
    // an earlier one's code.
    host().Sess().Clear();
    std::string code = c.issueCode ? IssueCode() : "";
    RecordingResponse r = Login(c.name, c.password, c.typedCode == "*" ? code : c.typedCode);
    EXPECT_EQ(r.Status(), 302);
    std::string location = r.RedirectUrl();
    EXPECT_EQ(location.rfind("/cms/default.asp?", 0), 0u) << location;
    EXPECT_EQ(QueryValue(location, "Error"), c.error);
    // The redirect echoes the typed name back to the sign-in page.
    EXPECT_EQ(QueryValue(location, "AdminName"), c.name);
    EXPECT_TRUE(host().Sess().Get("AdminId").IsEmpty());
    EXPECT_TRUE(host().Sess().Get("AdminName").IsEmpty());
  }
  // No failed attempt writes a sign-in Log row.
  EXPECT_EQ(LogRows("登入系统"), 0);
}

TEST_F(SignInCommands, RedirectValuesArePercentEncoded) {
  std::string code = IssueCode();
  RecordingResponse r = Login("a b&c=d 编辑", "x", code);
  std::string location = r.RedirectUrl();
  // A space becomes %20, '&' becomes %26 and '=' becomes %3D. The two Chinese characters become
  // six %XX bytes of UTF-8.
  EXPECT_NE(location.find("&AdminName=a%20b%26c%3Dd%20%E7%BC%96%E8%BE%91"), std::string::npos)
      << location;
  // Nothing outside the unreserved characters stays unescaped in the query.
  std::string query = location.substr(location.find('?') + 1);
  // '%', '&' and '=' are allowed here only as the escape sign and the separators.
  for (char c : query) {
    bool plain = isalnum(static_cast<unsigned char>(c)) ||
                 std::string("-_.~%&=").find(c) != std::string::npos;
    EXPECT_TRUE(plain) << "unescaped '" << c << "' in " << location;
  }
  EXPECT_EQ(QueryValue(location, "AdminName"), "a b&c=d 编辑");
}

TEST_F(SignInCommands, SuperAdministratorSignsInWithACodeInAnyLetterCase) {
  std::string code = IssueCode();
  std::string upper = code;
  // The code is typed in upper case and still accepted, so the comparison ignores letter case.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  RecordingResponse r = Login(TestDb::kAdminName, TestDb::kAdminPassword, upper);
  EXPECT_EQ(r.Status(), 302);
  EXPECT_EQ(r.RedirectUrl(), "/cms/web/index.asp");

  Session& s = host().Sess();
  EXPECT_EQ(s.Get("AdminName").ToText(), TestDb::kAdminName);
  int64_t adminId =
      conn().Scalar("select AdminID from Admin where AdminName = ?", {Variant("admin")}).ToInt64();
  EXPECT_EQ(s.Get("AdminID").ToInt64(), adminId);
  // The super administrator gets IsAdmin "True" and no channel right lists.
  EXPECT_EQ(s.Get("IsAdmin").ToText(), "True");
  EXPECT_FALSE(s.Has("IPur"));
  EXPECT_FALSE(s.Has("APur"));

  // Exactly one Log row, for this sign-in.
  RecordSet log = conn().Query("select AdminID, LogOpr, Description from Log");
  ASSERT_FALSE(log.Eof());
  EXPECT_EQ(log.Int("AdminID"), adminId);
  EXPECT_EQ(log.Text("LogOpr"), "登入系统");
  EXPECT_EQ(log.Text("Description"), "成功登入");
  log.MoveNext();
  EXPECT_TRUE(log.Eof());
}

TEST_F(SignInCommands, OrdinaryAdministratorGetsChannelRightsOnceEach) {
  int editor = AddAdmin("editor", "pw1", false);
  int plain = AddAdmin("plain", "pw2", false);
  int team = static_cast<int>(
      conn().Insert("Team", "TeamID", {{"TeamName", Variant("t")}, {"Description", Variant("")}}));
  // The editor holds AF001 on channel 5 directly. Through the team it holds AF001 on channel 5
  // again and AF002 on channel 9.
  conn().Execute("insert into AdminTeamR (AdminID, TeamID) values (?, ?)",
                 {Variant(editor), Variant(team)});
  conn().Execute("insert into ChannelAdminR (ChannelID, AdminID, PCode) values (5, ?, 'AF001')",
                 {Variant(editor)});
  conn().Execute("insert into ChannelTeamR (ChannelID, TeamID, PCode) values (5, ?, 'AF001')",
                 {Variant(team)});
  conn().Execute("insert into ChannelTeamR (ChannelID, TeamID, PCode) values (9, ?, 'AF002')",
                 {Variant(team)});

  RecordingResponse r = Login("editor", "pw1", IssueCode());
  EXPECT_EQ(r.RedirectUrl(), "/cms/web/index.asp");
  EXPECT_EQ(host().Sess().Get("IsAdmin").ToText(), "False");
  // Channel 5 appears once, although it is granted twice. Here the AF001 channel lands in IPur and
  // the AF002 one in APur.
  EXPECT_EQ(host().Sess().Get("IPur").ToText(), "5");
  EXPECT_EQ(host().Sess().Get("APur").ToText(), "9");

  // A later sign-in of an account without rights replaces both lists with empty text.
  r = Login("plain", "pw2", IssueCode());
  EXPECT_EQ(r.RedirectUrl(), "/cms/web/index.asp");
  EXPECT_EQ(host().Sess().Get("AdminId").ToInt64(), plain);
  // The keys are present but empty, so the editor's lists do not linger for the next account.
  EXPECT_TRUE(host().Sess().Has("IPur"));
  EXPECT_EQ(host().Sess().Get("IPur").ToText(), "");
  EXPECT_EQ(host().Sess().Get("APur").ToText(), "");
}

TEST_F(SignInCommands, FailedSignInKeepsTheEarlierOneAndACodeServesOneAttempt) {
  std::string code = IssueCode();
  ASSERT_EQ(Login(TestDb::kAdminName, TestDb::kAdminPassword, code).RedirectUrl(),
            "/cms/web/index.asp");
  // The same code again: refused, and the administrator stays signed in.
  RecordingResponse again = Login("nobody", "x", code);
  EXPECT_EQ(QueryValue(again.RedirectUrl(), "Error"), "验证码出错！8000");
  EXPECT_EQ(host().Sess().Get("AdminName").ToText(), TestDb::kAdminName);

  // A wrong password with a fresh code also leaves the signed-in administrator in place.
  RecordingResponse wrong = Login(TestDb::kAdminName, "bad", IssueCode());
  EXPECT_EQ(QueryValue(wrong.RedirectUrl(), "Error"), "用户名或密码出错！8000");
  EXPECT_EQ(host().Sess().Get("AdminName").ToText(), TestDb::kAdminName);
}

// The error-back form of a failed password change carries this description and source.
void ExpectErrorBack(const RecordingResponse& r, const std::string& description,
                     const std::string& source) {
  std::string body = r.Body();
  // The exact attribute text is searched, so attribute order and quoting in the form must stay as
  // written.
  EXPECT_NE(body.find("action=\"/cms/other/errorBack.asp\""), std::string::npos) << body;
  EXPECT_NE(body.find("name=\"Description\" value=\"" + description + "\""), std::string::npos)
      << body;
  EXPECT_NE(body.find("name=\"Source\" value=\"" + source + "\""), std::string::npos) << body;
}

TEST_F(SignInCommands, UpdatePasswordRefusesBadInput) {
  // Nobody signed in: refused before the fields are looked at.
  RecordingResponse r = host().Call("SystemAction.UpdatePassword");
  // With no session, the command refuses with the session source before any field is read.
  ExpectErrorBack(r, "修改密码-没有登入", "SystemAction.UpdatePassword()-Session");

  // Another account's password must not pass as the old password.
  AddAdmin("other", "others-secret", false);
  ASSERT_EQ(Login(TestDb::kAdminName, TestDb::kAdminPassword, IssueCode()).RedirectUrl(),
            "/cms/web/index.asp");
  std::string before =
      conn()
          .Scalar("select Password from Admin where AdminName = ?", {Variant(TestDb::kAdminName)})
          .ToText();
  struct Case {
    std::string oldPassword, newPassword, description, source;
  };
  // An empty old password is reported before the new one is looked at. "新的密码新的密" is 21 bytes in
  // UTF-8 but seven characters, and it is refused, so length counts characters.
  const Case cases[] = {
      {"", "", "修改密码-旧密码不能为空", "SystemAction.UpdatePassword()-oldPassword"},
      {"", "n", "修改密码-旧密码不能为空", "SystemAction.UpdatePassword()-oldPassword"},
      {TestDb::kAdminPassword, "", "修改密码-新密码不能为空",
       "SystemAction.UpdatePassword()-newPassword"},
      {"others-secret", "n", "修改密码-旧密码错误", "SystemAction.UpdatePassword()-oldPassword"},
      // Shorter than the site's shortest password (8 characters unless set): 7 characters,
      // Chinese ones counted as one each.
      {TestDb::kAdminPassword, "1234567", "修改密码-密码长度不能少于8个字符！",
       "SystemAction.UpdatePassword()-newPassword"},
      {TestDb::kAdminPassword, "新的密码新的密", "修改密码-密码长度不能少于8个字符！",
       "SystemAction.UpdatePassword()-newPassword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description + " / " + c.oldPassword);
    RecordingResponse u = host().Call(
        "SystemAction.UpdatePassword",
        InProcessRequest().Form("oldPassword", c.oldPassword).Form("newPassword", c.newPassword));
    ExpectErrorBack(u, c.description, c.source);
  }
  // No case changed the stored password or wrote a log row.
  EXPECT_EQ(
      conn()
          .Scalar("select Password from Admin where AdminName = ?", {Variant(TestDb::kAdminName)})
          .ToText(),
      before);
  EXPECT_EQ(LogRows("修改密码"), 0);
}

TEST_F(SignInCommands, UpdatePasswordReplacesTheDigest) {
  ASSERT_EQ(Login(TestDb::kAdminName, TestDb::kAdminPassword, IssueCode()).RedirectUrl(),
            "/cms/web/index.asp");
  RecordingResponse r =
      host().Call("SystemAction.UpdatePassword", InProcessRequest()
                                                     .Form("oldPassword", TestDb::kAdminPassword)
                                                     .Form("newPassword", "新的'密码新的密码"));
  // A successful change redirects to the account page.
  EXPECT_EQ(r.Status(), 302);
  EXPECT_EQ(r.RedirectUrl(), "/cms/web/private/account/view.asp");
  const std::string stored =
      conn()
          .Scalar("select Password from Admin where AdminName = ?", {Variant(TestDb::kAdminName)})
          .ToText();
  // The new password is kept in the strong form, not as the legacy digest.
  EXPECT_TRUE(PasswordHash::IsStrong(stored)) << stored;
  EXPECT_TRUE(PasswordHash::Verify("新的'密码新的密码", stored));
  EXPECT_EQ(LogRows("修改密码"), 1);
  EXPECT_EQ(
      conn().Scalar("select Description from Log where LogOpr = ?", {Variant("修改密码")}).ToText(),
      "成功修改");

  host().Sess().Clear();
  // After signing out, the old password fails, and the new one, quote included, works.
  EXPECT_EQ(QueryValue(Login(TestDb::kAdminName, TestDb::kAdminPassword, IssueCode()).RedirectUrl(),
                       "Error"),
            "用户名或密码出错！8000");
  EXPECT_EQ(Login(TestDb::kAdminName, "新的'密码新的密码", IssueCode()).RedirectUrl(),
            "/cms/web/index.asp");
}

TEST_F(SignInCommands, ALegacyDigestSignsInOnceAndIsReplacedByTheStrongForm) {
  // An account of an older database: its password stored as the 16-digit digest.
  AddAdmin("old", "旧'密码", false);
  // PasswordDigest gives the legacy form that AddAdmin stored.
  const std::string legacy = PasswordDigest("旧'密码");
  ASSERT_EQ(conn().Scalar("select Password from Admin where AdminName = 'old'").ToText(), legacy);

  // A wrong password goes back to sign-in and leaves the legacy digest untouched.
  EXPECT_EQ(Login("old", "wrong", IssueCode()).RedirectUrl().find("/cms/default.asp"), 0u);
  EXPECT_EQ(conn().Scalar("select Password from Admin where AdminName = 'old'").ToText(), legacy);

  // The first right sign-in rewrites the stored password in the strong form.
  EXPECT_EQ(Login("old", "旧'密码", IssueCode()).RedirectUrl(), "/cms/web/index.asp");
  const std::string upgraded =
      conn().Scalar("select Password from Admin where AdminName = 'old'").ToText();
  EXPECT_TRUE(PasswordHash::IsStrong(upgraded)) << upgraded;
  EXPECT_TRUE(PasswordHash::Verify("旧'密码", upgraded));

  // The digest itself no longer opens the account; the password still does.
  conn().Execute("update Admin set Password = ? where AdminName = 'old'", {Variant(upgraded)});
  host().Sess().Clear();
  // Typing the digest itself as the password is refused; only the real password matches the strong
  // form.
  EXPECT_EQ(Login("old", legacy, IssueCode()).RedirectUrl().find("/cms/default.asp"), 0u);
  EXPECT_EQ(Login("old", "旧'密码", IssueCode()).RedirectUrl(), "/cms/web/index.asp");
  // Signing in against the strong form leaves it unchanged.
  EXPECT_EQ(conn().Scalar("select Password from Admin where AdminName = 'old'").ToText(), upgraded);
}

// Five failures for a name from one address refuse that name from there; many for a name from
// anywhere slow its attempts down; nobody else is held up. Whichever store counts them.
void SignInCommands::ExpectRepeatedFailuresRefused() {
  AddAdmin("target", "right", false);
  auto attempt = [&](const std::string& name, const std::string& password,
                     const std::string& address) {
    // Each attempt gets a fresh code, so only the throttle and the password decide the outcome.
    std::string code = IssueCode();
    RecordingResponse r =
        host().Call("SystemAction.login", InProcessRequest()
                                              .Form("AdminName", name)
                                              .Form("Password", password)
                                              .Form("verifycode", code)
                                              .SetServerVariable("REMOTE_ADDR", address));
    return QueryValue(r.RedirectUrl(), "Error");
  };
  // The message for any wrong password. The five tries below as "TARGET" differ in case, yet all
  // count for "target" at 10.0.0.1.
  const std::string wrong = "用户名或密码出错！8000";
  // Five wrong passwords for one name from one address.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("TARGET", "guess", "10.0.0.1"), wrong);
  // The right password is refused from there, with its own message.
  EXPECT_EQ(attempt("target", "right", "10.0.0.1"), "登入失败次数过多，请15分钟后再试！8001");
  // The refused attempt with the right password signed nobody in.
  EXPECT_TRUE(host().Sess().Get("AdminId").IsEmpty());
  // Another account behind the same address signs in, and so does the account from elsewhere.
  EXPECT_EQ(attempt(TestDb::kAdminName, TestDb::kAdminPassword, "10.0.0.1"), "<none>");
  host().Sess().Clear();
  EXPECT_EQ(attempt("target", "right", "10.0.0.2"), "<none>");
  host().Sess().Clear();
  EXPECT_EQ(attempt("target", "right", "10.0.0.1"), "登入失败次数过多，请15分钟后再试！8001");

  // Ten wrong passwords for one name from as many addresses: the next attempt for that name
  // waits a second after the latest failure (then 2, 4 ... up to a minute); other names go
  // ahead.
  for (int i = 0; i < 10; ++i) {
    // Ten addresses, one failure each. Every pair and address has one failure, and the name has
    // ten.
    EXPECT_EQ(attempt("target", "guess", "10.0.1." + std::to_string(i)), wrong);
  }
  const std::string slowed = attempt("target", "right", "10.0.2.1");
  EXPECT_EQ(slowed.rfind("登入失败次数过多，请", 0), 0u) << slowed;
  // The attempt comes within the second after the tenth failure, so the wait shown is 1 s.
  EXPECT_EQ(slowed, "登入失败次数过多，请1秒后再试！8001");
  EXPECT_EQ(attempt(TestDb::kAdminName, TestDb::kAdminPassword, "10.0.1.1"), "<none>");
  // Three successes: the administrator twice and target once.
  EXPECT_EQ(LogRows("登入系统"), 3);
}

TEST_F(SignInCommands, RepeatedFailuresAreRefusedForAWhile) {
  ExpectRepeatedFailuresRefused();
  // With sessions in memory, the failures are counted in memory, so the table stays empty.
  EXPECT_EQ(conn().Scalar("select count(*) from SignInFailure").ToInt64(), 0);
}

// Where the sessions are kept in the database, so are the failures: every server of the site
// counts the same ones.
TEST_F(SignInCommands, RepeatedFailuresAreCountedInTheDatabaseWithTheSessions) {
  host().App().Set("SessionStore", Variant("database"));
  // Afterwards 45 − 5 − 5 − 1 = 34 rows remain.
  ExpectRepeatedFailuresRefused();
  // Three keys (pair, name, address) for each of the 15 failures, less those the successes
  // cleared: the name "target" of the first five, the addresses 10.0.0.1 and 10.0.1.1.
  EXPECT_EQ(conn().Scalar("select count(*) from SignInFailure").ToInt64(), 45 - 5 - 5 - 1);
  // A success clears the rows of its name and address: one failure came from 10.0.1.2.
  const std::string address =
      SharedSignInThrottle::Digest(SignInThrottle::Keys("", "", "10.0.1.2")[2]);
  auto rowsOf = [&](const std::string& key) {
    return conn()
        .Scalar("select count(*) from SignInFailure where FailureKey = ?", {Variant(key)})
        .ToInt64();
  };
  // The address key comes from Keys with blank site and name. This assertion shows it equals the
  // key the host wrote for 10.0.1.2.
  ASSERT_EQ(rowsOf(address), 1);
  host().Sess().Clear();
  // The code is fetched directly; substr(11) drops "verifycode=".
  RecordingResponse code = host().Call("SystemAction.verifycode");
  RecordingResponse r =
      host().Call("SystemAction.login", InProcessRequest()
                                            .Form("AdminName", TestDb::kAdminName)
                                            .Form("Password", TestDb::kAdminPassword)
                                            .Form("verifycode", code.Body().substr(11))
                                            .SetServerVariable("REMOTE_ADDR", "10.0.1.2"));
  EXPECT_EQ(r.RedirectUrl(), "/cms/web/index.asp");
  EXPECT_EQ(rowsOf(address), 0);
  EXPECT_EQ(conn().Scalar("select count(*) from SignInFailure").ToInt64(), 45 - 5 - 5 - 1 - 1);

  // A server that names the same database another way counts the same failures.
  std::string sameDatabase = connectionString();
  // For SQLite, "/." goes before the last slash: same file, different text. Other kinds get a
  // trailing space. Either way the string differs.
  if (kind() == DbKind::Sqlite) {
    sameDatabase.insert(sameDatabase.rfind('/'), "/.");
  } else {
    sameDatabase += " ";
  }
  ASSERT_NE(sameDatabase, connectionString());
  // A second host with its own state stands for another server.
  InProcessHost other(site());
  other.App().Set("ConnectionString", Variant(sameDatabase));
  other.App().Set("SessionStore", Variant("database"));
  RecordingResponse otherCode = other.Call("SystemAction.verifycode");
  RecordingResponse refused =
      other.Call("SystemAction.login", InProcessRequest()
                                           .Form("AdminName", "target")
                                           .Form("Password", "right")
                                           .Form("verifycode", otherCode.Body().substr(11))
                                           .SetServerVariable("REMOTE_ADDR", "10.0.0.1"));
  EXPECT_EQ(QueryValue(refused.RedirectUrl(), "Error"), "登入失败次数过多，请15分钟后再试！8001");
}

TEST_F(SignInCommands, LoginFormKeepsTheConnectionStringOnly) {
  // The component is made by its name through the server object, as a page would make it.
  std::unique_ptr<Component> object = host().Srv().CreateObject("TavroCMS2.LoginForm");
  auto* page = dynamic_cast<LoginForm*>(object.get());
  ASSERT_NE(page, nullptr);
  InProcessRequest request;
  RecordingResponse response;
  ScriptingContext context(host().App(), host().Sess(), host().Srv(), response, request);
  // OnStartPage takes the connection string and nothing else. It writes no bytes, sends no
  // headers, leaves status 200 and adds nothing to the session.
  page->OnStartPage(context);
  EXPECT_EQ(page->ConnectionString(), connectionString());
  EXPECT_EQ(response.Bytes(), "");
  EXPECT_EQ(response.Status(), 200);
  EXPECT_FALSE(response.HeadersSent());
  EXPECT_TRUE(host().Sess().Items().empty());
}

}  // namespace
}  // namespace tavro
