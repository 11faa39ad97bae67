#pragma once
// The signed-in administrator of a test site: signing in as the browser does, and reading what
// the commands logged.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/InProcessHost.h"
#include "store/Store.h"

namespace tavro::test {

// Signs in through the verification-code and login commands, so the session is filled as the
// sign-in fills it.
inline void SignInThroughLogin(InProcessHost& host, const std::string& name,
                               const std::string& password) {
  RecordingResponse code = host.Call("SystemAction.verifycode");
  const std::string prefix = "verifycode=";
  ASSERT_EQ(code.Body().rfind(prefix, 0), 0u) << code.Body();
  host.Call("SystemAction.login", InProcessRequest()
                                      .Form("AdminName", name)
                                      .Form("Password", password)
                                      .Form("verifycode", code.Body().substr(prefix.size())));
  ASSERT_EQ(host.Sess().Get("AdminName").ToText(), name);
}

// The newest log row as "operation | description", or "<no log>".
inline std::string LastLogRow(Connection& conn) {
  RecordSet rs = conn.Query("select LogOpr, Description from Log order by LogID desc");
  if (rs.Eof()) return "<no log>";
  return rs.Text(0) + " | " + rs.Text(1);
}

// The same, with the row's administrator checked against the one signed in on host.
inline std::string LastLogRow(Connection& conn, InProcessHost& host) {
  RecordSet rs = conn.Query("select LogOpr, Description, AdminID from Log order by LogID desc");
  if (rs.Eof()) return "<no log>";
  EXPECT_EQ(rs.Int("AdminID"), host.Sess().Get("AdminId").ToInt64());
  return rs.Text("LogOpr") + " | " + rs.Text("Description");
}

}  // namespace tavro::test
