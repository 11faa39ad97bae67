// SystemAction commands of signing in: the verification code, sign-in and the password change.

#include <string>

#include "site/Site.h"
#include "platform/Ascii.h"
#include "platform/PasswordDigest.h"
#include "admin/SignIn.h"
#include "frame/Purview.h"
#include "frame/SystemAction.h"
#include "frame/SystemCommon.h"
#include "host/HttpHost.h"
#include "platform/CmsError.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_COMMAND(SystemAction, verifycode);
TAVRO_REGISTER_COMMAND(SystemAction, login);
TAVRO_REGISTER_COMMAND(SystemAction, UpdatePassword);

namespace {

using namespace SystemCommon;

std::string Digest(const std::string& password) {
  return PasswordDigest(password, Site::CodePage());
}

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

    auto conn = Site::Connect(*Application_);
    int16_t adminId = 0;
    std::string name;
    bool isAdmin = false;
    {
      RecordSet rs = conn->Query(
          "select AdminID, AdminName, IsAdmin from Admin where AdminName = ? and Password = ? "
          "order by AdminID",
          {Variant(adminName), Variant(Digest(password))});
      if (rs.Eof()) Raise(ErrNo::Input, "login", "用户名或密码出错！");
      adminId = rs.Field("AdminID").ToInt16();
      name = rs.Text("AdminName");
      isAdmin = rs.Bool("IsAdmin");
    }

    // The keys are gathered aside and copied only after the log row is written: a sign-in
    // that fails at any step leaves the session as it was.
    Session signedIn;
    FillAdminSession(*conn, signedIn, adminId, name, isAdmin);
    WriteLog(*conn, adminId, "登入系统", "成功登入");
    for (const auto& [key, value] : signedIn.Items()) Session_->Set(key, value);

    Response_->Redirect("/cms/web/index.asp");
  } catch (...) {
    CmsError error = CurrentError();
    try {
      Response_->Redirect("/cms/default.asp?Error=" +
                          PercentEncode(error.Description() + std::to_string(error.Number())) +
                          "&AdminName=" + PercentEncode(adminName));
    } catch (...) {
      // Output already sent: nothing more can reach the browser.
    }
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
    Variant found =
        conn->Scalar("select AdminID from Admin where AdminID = ? and Password = ?",
                     {Variant(static_cast<int>(adminId)), Variant(Digest(oldPassword))});
    if (found.IsEmpty()) Raise(ErrNo::Input, "oldPassword", "旧密码错误");
    conn->Execute("update Admin set Password = ? where AdminID = ?",
                  {Variant(Digest(newPassword)), Variant(static_cast<int>(adminId))});
    WriteLog(*conn, adminId, "修改密码", "成功修改");
    tx.Commit();

    Response_->Redirect("/cms/web/private/account/view.asp");
  });
}

}  // namespace tavro
