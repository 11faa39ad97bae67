// SystemAction commands of signing in: the verification code, sign-in and the password change.

#include <cstdio>
#include <string>
#include <vector>

#include "admin/SignIn.h"
#include "admin/SignInThrottle.h"
#include "frame/PasswordRule.h"
#include "frame/Purview.h"
#include "frame/SystemAction.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "host/HttpText.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/PasswordHash.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_READ_COMMAND(SystemAction, verifycode);
TAVRO_REGISTER_COMMAND(SystemAction, login);
TAVRO_REGISTER_COMMAND(SystemAction, UpdatePassword);

namespace {

using namespace SystemCommon;

bool PasswordMatches(const std::string& password, const std::string& stored) {
  return PasswordHash::Verify(password, stored, Site::CodePage());
}

// Checking a password against a hash costs the same whether or not the name exists.
void SpendVerifyTime(const std::string& password) {
  static const std::string unused = PasswordHash::Make("unused");
  PasswordHash::Verify(password, unused);
}

// Sends the browser back to the sign-in page with the error and the name it gave.
void BackToSignInPage(Response& response, const CmsError& error, const std::string& adminName) {
  try {
    response.Redirect(
        "/cms/default.asp?Error=" +
        HttpText::PercentEncode(error.Description() + std::to_string(error.Number())) +
        "&AdminName=" + HttpText::PercentEncode(adminName));
  } catch (...) {
    // Output already sent: nothing more can reach the browser.
  }
}

// The throttle of the site: in the database when the sessions are kept there (every server of
// the site counts the same failures), else in this process's memory.
class SiteThrottle {
 public:
  SiteThrottle(const ValueStore& app, Connection& conn)
      : app_(app),
        conn_(conn),
        shared_(Ascii::EqualsNoCase(app.Get("SessionStore").ToText(), "database")) {}

  // The database is the site's own, so its keys leave the site out: servers that reach it by
  // different connection strings count the same failures.
  std::vector<std::string> Keys(const std::string& adminName, const std::string& address) const {
    return SignInThrottle::Keys(shared_ ? std::string() : app_.Get("ConnectionString").ToText(),
                                adminName, address);
  }

  int64_t WaitSeconds(const std::vector<std::string>& keys) {
    return shared_ ? SharedSignInThrottle::Instance().WaitSeconds(
                         conn_, keys, SharedSignInThrottle::Clock::now())
                   : SignInThrottle::Instance().WaitSeconds(keys, SignInThrottle::Clock::now());
  }

  void Failed(const std::vector<std::string>& keys) {
    if (shared_) {
      SharedSignInThrottle::Instance().Failed(conn_, keys, SharedSignInThrottle::Clock::now());
    } else {
      SignInThrottle::Instance().Failed(keys, SignInThrottle::Clock::now());
    }
  }

  // The sign-in already happened: a count left behind only expires later.
  void Succeeded(const std::vector<std::string>& keys) {
    if (!shared_) {
      SignInThrottle::Instance().Succeeded(keys);
      return;
    }
    try {
      SharedSignInThrottle::Instance().Succeeded(conn_, keys);
    } catch (...) {
      CmsError e = CurrentError();
      std::fprintf(stderr, "tavro: the failed sign-ins were not cleared: %s (%d, %s)\n",
                   e.Description().c_str(), e.Number(), e.Source().c_str());
    }
  }

 private:
  const ValueStore& app_;
  Connection& conn_;
  bool shared_;
};

}  // namespace

void SystemAction::verifycode() {
  RunListCommand(*Response_, [&] {
    Response_->SetBuffer(true);
    std::string code = RandomString(5);
    Session_->Set("verifycode", Variant(code));
    Response_->SetContentType("text/plain");
    Response_->Write("verifycode=" + code);
  });
}

void SystemAction::login() {
  std::string adminName;
  try {
    const Request& request = *Request_;
    adminName = GetForm(request, "AdminName");
    std::string password = GetForm(request, "Password");
    std::string code = GetForm(request, "verifycode");

    // A code serves one attempt, so that one code read from the page cannot be used to try
    // password after password.
    std::string expected = Session_->Get("verifycode").ToText();
    Session_->Remove("verifycode");
    if (code.empty() || Ascii::Lower(code) != Ascii::Lower(expected)) {
      Raise(ErrNo::Input, "login", "验证码出错！");
    }

    // Repeated failures for this name from this address are refused for a while; many for the
    // name, or from the address, slow the next attempts down.
    auto conn = Site::Connect(*Application_);
    SiteThrottle throttle(*Application_, *conn);
    const std::vector<std::string> keys =
        throttle.Keys(adminName, request.ServerVariable("REMOTE_ADDR"));
    const int64_t wait = throttle.WaitSeconds(keys);
    if (wait > 0) {
      Raise(ErrNo::Input + 1, "login",
            "登入失败次数过多，请" +
                (wait < 60 ? std::to_string(wait) + "秒"
                           : std::to_string((wait + 59) / 60) + "分钟") +
                "后再试！");
    }

    int16_t adminId = 0;
    std::string name;
    bool isAdmin = false;
    std::string stored;
    bool found = false;
    {
      RecordSet rs = conn->Query(
          "select AdminID, AdminName, IsAdmin, Password from Admin where AdminName = ? "
          "order by AdminID",
          {Variant(adminName)});
      if (rs.Eof()) SpendVerifyTime(password);
      for (; !rs.Eof() && !found; rs.MoveNext()) {
        stored = rs.Text("Password");
        if (!PasswordMatches(password, stored)) continue;
        found = true;
        adminId = rs.Field("AdminID").ToInt16();
        name = rs.Text("AdminName");
        isAdmin = rs.Bool("IsAdmin");
      }
    }
    if (!found) {
      throttle.Failed(keys);
      Raise(ErrNo::Input, "login", "用户名或密码出错！");
    }

    // The keys are gathered aside and copied only after the log row is written: a sign-in
    // that fails at any step leaves the session as it was.
    Session signedIn;
    FillAdminSession(*conn, signedIn, adminId, name, isAdmin);
    {
      Transaction tx(*conn);
      // A legacy digest is replaced by the strong form now that the password is known.
      if (!PasswordHash::IsStrong(stored)) {
        conn->Execute("update Admin set Password = ? where AdminID = ? and Password = ?",
                      {Variant(PasswordHash::Make(password)), Variant(static_cast<int>(adminId)),
                       Variant(stored)});
      }
      WriteLog(*conn, adminId, "登入系统", "成功登入");
      tx.Commit();
    }
    throttle.Succeeded(keys);
    for (const auto& [key, value] : signedIn.Items()) Session_->Set(key, value);

    Response_->Redirect("/cms/web/index.asp");
  } catch (...) {
    BackToSignInPage(*Response_, CurrentError(), adminName);
  }
}

void SystemAction::UpdatePassword() {
  RunCommand(*Response_, "SystemAction.UpdatePassword()", "修改密码", [&] {
    if (Session_->Get("AdminID").ToText().empty()) Raise(ErrNo::Input, "Session", "没有登入");

    const Request& request = *Request_;
    std::string oldPassword = GetForm(request, "oldPassword");
    std::string newPassword = GetForm(request, "newPassword");
    if (oldPassword.empty()) Raise(ErrNo::Input, "oldPassword", "旧密码不能为空");
    if (newPassword.empty()) Raise(ErrNo::Input, "newPassword", "新密码不能为空");

    int16_t adminId = SessionAdminId(*Session_);
    auto conn = Site::Connect(*Application_);
    Transaction tx(*conn);
    Variant stored = conn->Scalar("select Password from Admin where AdminID = ?",
                                  {Variant(static_cast<int>(adminId))});
    if (stored.IsEmpty() || !PasswordMatches(oldPassword, stored.ToText())) {
      Raise(ErrNo::Input, "oldPassword", "旧密码错误");
    }
    CheckPasswordLength(*Application_, newPassword, ErrNo::Input, "newPassword");
    conn->Execute("update Admin set Password = ? where AdminID = ?",
                  {Variant(PasswordHash::Make(newPassword)), Variant(static_cast<int>(adminId))});
    WriteLog(*conn, adminId, "修改密码", "成功修改");
    tx.Commit();

    Response_->Redirect("/cms/web/private/account/view.asp");
  });
}

}  // namespace tavro
