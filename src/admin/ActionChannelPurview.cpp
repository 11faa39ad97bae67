/*
 * Reads and writes one right per channel for an account (ChannelAdminR by AdminID) or for a team
 * (ChannelTeamR by TeamID); the same code serves both, chosen by the `team` flag and the Subject
 * constants. The Get commands answer one digit: "0" for no row, "2" for a stored AF001, and "1"
 * for any other stored code. SetRight deletes the row and, for PCode "1" or "2", inserts AF002 or
 * AF001, inside one transaction. UseInChild copies the channel's stored code, or its absence, to
 * every descendant channel. The Set commands and UseInChild answer only "1" or "0", and every
 * error is swallowed.
 */
#include "admin/ActionChannelPurview.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/AdminFields.h"
#include "frame/IdList.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionChannelPurview);
TAVRO_REGISTER_READ_COMMAND(ActionChannelPurview, GetAdminP);
TAVRO_REGISTER_READ_COMMAND(ActionChannelPurview, GetTeamP);
TAVRO_REGISTER_COMMAND(ActionChannelPurview, SetAdminP);
TAVRO_REGISTER_COMMAND(ActionChannelPurview, SetTeamP);
TAVRO_REGISTER_COMMAND(ActionChannelPurview, UseInChild);

namespace {

using namespace SystemCommon;

// The table and column of the rights of accounts or of teams.
struct Subject {
  // Table and column are spliced into SQL text, so they come only from the two constants below,
  // never from a request.
  const char* table;
  const char* column;
};
constexpr Subject kAccount{"ChannelAdminR", "AdminID"};
constexpr Subject kTeam{"ChannelTeamR", "TeamID"};

// The missing-ID error of the subject's field.
[[noreturn]] void NoSubject(bool team, int number) {
  if (team) Raise(number, "TeamID", "组编号不能为空！");
  Raise(number, "AdminID", "用户编号不能为空！");
}

// The stored PCode of the subject on the channel; nothing when it holds no row there.
std::optional<std::string> StoredCode(Connection& conn, const Subject& subject, int32_t channelId,
                                      int16_t id) {
  RecordSet rs = conn.Query(std::string("select PCode from ") + subject.table +
                                " where ChannelID = ? and " + subject.column + " = ?",
                            {Variant(channelId), Variant(static_cast<int>(id))});
  if (rs.Eof()) return std::nullopt;
  return rs.Text(0);
}

// A stored code is trimmed of spaces before it is compared, so "AF001  " still gives "2". A
// missing row gives "0", and any other code, AF002 included, gives "1".
std::string WireDigit(const std::optional<std::string>& stored) {
  if (!stored) return "0";
  return Ascii::TrimSpaces(*stored) == "AF001" ? "2" : "1";
}

// Runs the body; "1" when it finished, "0" on any failure, and nothing else.
void WriteOneOrZero(Response& response, const std::function<void()>& body) {
  // done is set only after body returns. Exceptions from both the body and the write are
  // swallowed, so the command never throws; if writing fails, nothing is sent.
  bool done = false;
  try {
    body();
    done = true;
  } catch (...) {
  }
  try {
    WriteOut(response, done ? "1" : "0");
  } catch (...) {
  }
}

}  // namespace

void ActionChannelPurview::GetAdminP() { GetRight(false); }
void ActionChannelPurview::GetTeamP() { GetRight(true); }
void ActionChannelPurview::SetAdminP() { SetRight(false); }
void ActionChannelPurview::SetTeamP() { SetRight(true); }

void ActionChannelPurview::GetRight(bool team) {
  // Only a super administrator may read the rights of others; anybody else reads "0", as the
  // other commands of the class answer a refusal.
  try {
    // A refusal answers "0", the same digit as "no row", so the caller cannot tell the two apart.
    CheckPurview("Admin", *Session_, 0);
  } catch (...) {
    WriteOut(*Response_, "0");
    return;
  }
  RunListCommand(*Response_, [&] {
    const Request& request = *Request_;
    const int32_t channelId =
        AdminFields::IdOrZero(GetQueryString(request, "ChannelID"), "ChannelID");
    const char* field = team ? "TeamID" : "AdminID";
    const int16_t id = AdminFields::ShortIdOrZero(GetQueryString(request, field), field);
    // The channel is checked before the subject, so a request missing both reports ChannelID.
    if (channelId == 0) Raise(ErrNo::Input, "ChannelID", "频道编号不能为空！");
    if (id == 0) NoSubject(team, ErrNo::Input + 1);
    auto conn = Site::Connect(*Application_);
    WriteOut(*Response_, WireDigit(StoredCode(*conn, team ? kTeam : kAccount, channelId, id)));
  });
}

void ActionChannelPurview::SetRight(bool team) {
  WriteOneOrZero(*Response_, [&] {
    const Request& request = *Request_;
    const int32_t channelId =
        AdminFields::IdOrZero(GetQueryString(request, "ChannelID"), "ChannelID");
    // Every failure from here on, a refusal included, turns into "0" through WriteOneOrZero.
    CheckPurview("Admin", *Session_, 0);
    const char* field = team ? "TeamID" : "AdminID";
    const int16_t id = AdminFields::ShortIdOrZero(GetQueryString(request, field), field);
    const std::string pCode = GetQueryString(request, "PCode");
    if (channelId == 0) Raise(ErrNo::Input, "ChannelID", "频道编号不能为空！");
    if (id == 0) NoSubject(team, ErrNo::Input + 1);
    if (pCode.empty()) Raise(ErrNo::Input + 2, "PCode", "权限不能为空！");

    const Subject& subject = team ? kTeam : kAccount;
    const Params key = {Variant(channelId), Variant(static_cast<int>(id))};
    auto conn = Site::Connect(*Application_);
    // The delete and the optional insert take effect together at tx.Commit. A raise before that
    // line skips the commit.
    Transaction tx(*conn);
    conn->Execute(std::string("delete from ") + subject.table + " where ChannelID = ? and " +
                      subject.column + " = ?",
                  key);
    // PCode "1" stores AF002 and "2" stores AF001. Any other non-empty value only deletes the row,
    // which clears the right, and writes no log.
    const char* stored = pCode == "1" ? "AF002" : pCode == "2" ? "AF001" : nullptr;
    if (stored != nullptr) {
      conn->Execute(std::string("insert into ") + subject.table + " (ChannelID, " + subject.column +
                        ", PCode) values (?, ?, ?)",
                    {Variant(channelId), Variant(static_cast<int>(id)), Variant(stored)});
      const std::string right = pCode == "1" ? "内容录入员" : "频道管理员";
      WriteLog(*conn, SessionAdminId(*Session_), team ? "设置组权限" : "设置用户权限",
               std::string(team ? "组编号：" : "用户编号：") + std::to_string(id) + ";设置权限：" +
                   right + ";所属频道：" + std::to_string(channelId));
    }
    tx.Commit();
  });
}

void ActionChannelPurview::UseInChild() {
  WriteOneOrZero(*Response_, [&] {
    const Request& request = *Request_;
    const int32_t channelId =
        AdminFields::IdOrZero(GetQueryString(request, "ChannelID"), "ChannelID");
    CheckPurview("Admin", *Session_, 0);
    const int16_t teamId = AdminFields::ShortIdOrZero(GetQueryString(request, "TeamID"), "TeamID");
    const int16_t adminId =
        AdminFields::ShortIdOrZero(GetQueryString(request, "AdminID"), "AdminID");
    if (channelId == 0) Raise(ErrNo::Input, "ChannelID", "频道编号不能为空！");

    // When AdminID is given it wins, and the account table is used; only a zero AdminID selects
    // the team.
    const bool team = adminId == 0;
    const Subject& subject = team ? kTeam : kAccount;
    const int16_t id = team ? teamId : adminId;
    auto conn = Site::Connect(*Application_);
    // The channel's own code is read before the transaction. An empty result means the descendants
    // get their rows cleared rather than copied.
    const std::optional<std::string> code = StoredCode(*conn, subject, channelId, id);

    Transaction tx(*conn);
    // Descendants: the channels whose ancestor list holds the channel as a whole entry.
    std::vector<int32_t> descendants;
    {
      RecordSet rs = conn->Query(
          "select ChannelID from Channel where ',' || AncestorIDs || ',' like ? order by ChannelID",
          {Variant("%," + std::to_string(channelId) + ",%")});
      for (; !rs.Eof(); rs.MoveNext()) descendants.push_back(static_cast<int32_t>(rs.Int(0)));
    }
    // Copying a stored code needs at least one child. With no code and no children, nothing is
    // deleted, but the log is still written.
    if (code && descendants.empty()) {
      Raise(ErrNo::Input + 3, "rs", "本频道没有子频道！");
    }
    for (const IdChunk& chunk : IdChunks(descendants)) {
      Params params = chunk.params;
      // IdChunks splits the descendant IDs into groups with matching placeholders; the subject ID
      // is appended as the value of the last "?".
      params.emplace_back(static_cast<int>(id));
      conn->Execute(std::string("delete from ") + subject.table + " where ChannelID in (" +
                        chunk.placeholders + ") and " + subject.column + " = ?",
                    params);
    }
    if (code) {
      // The old rows were deleted first, so each descendant ends with exactly one row carrying the
      // channel's code.
      for (int32_t child : descendants) {
        conn->Execute(std::string("insert into ") + subject.table + " (ChannelID, " +
                          subject.column + ", PCode) values (?, ?, ?)",
                      {Variant(child), Variant(static_cast<int>(id)), Variant(*code)});
      }
    }
    WriteLog(*conn, SessionAdminId(*Session_), team ? "组权限应用于子频道" : "用户权限应用于子频道",
             std::string(team ? "组编号：" : "用户编号：") + std::to_string(id) + ";所属频道：" +
                 std::to_string(channelId));
    tx.Commit();
  });
}

}  // namespace tavro
