/*
 * Writes the SynchroInfo change journal. Every public writer runs through InJournal, which opens a
 * fresh connection from the request's application and wraps the work in one transaction, and adds
 * its row with InsertEntry. Writers first delete the rows the new entry supersedes and then
 * insert, so the delete and the insert are committed together.
 */
#include "remote/RemoteCommon.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "host/Host.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro::RemoteCommon {

namespace {

// Runs body on a new connection inside one transaction, committed when body returns.
template <class F>
void InJournal(ScriptingContext& objSC, std::string_view procedure, std::string_view operation,
               F&& body) {
  // Commit is the last step, so an exception from Connect, Transaction or body skips it and none
  // of body's changes is committed here.
  ChainedOp(procedure, operation, [&] {
    auto conn = Site::Connect(objSC.App());
    Transaction tx(*conn);
    body(*conn);
    tx.Commit();
  });
}

void InsertEntry(Connection& conn, int type, Variant articleId, bool isFirst, int32_t channelId,
                 Variant description) {
  // IsFirst is stored as 1 or 0; the channel writers pass a null ArticleID.
  conn.Execute(
      "insert into SynchroInfo (SynchroType, ArticleID, IsFirst, ChannelID, Description) "
      "values (?, ?, ?, ?, ?)",
      {Variant(type), std::move(articleId), Variant(isFirst ? 1 : 0), Variant(channelId),
       std::move(description)});
}

}  // namespace

bool IsContentSynchroOpen(const Application& app) {
  // The text is lower-cased before the comparison, so "TRUE" and "True" give true, while "1" or
  // "yes" give false.
  std::string text = app.Get("IsOpenContentSynchro").ToText();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text == "true";
}

void SynchroArticleInfo(int32_t articleId, ScriptingContext& objSC, int32_t channelId) {
  InJournal(objSC, "RemoteCommon.SynchroArticleInfo()", "发布文章同步信息", [&](Connection& conn) {
    Variant first =
        conn.Scalar("select count(*) from SynchroInfo where ArticleID = ? and IsFirst <> 0",
                    {Variant(articleId)});
    // With no IsFirst row, this is the first journaled publication, so all the article's rows are
    // cleared and an IsFirst row is added. Trace: the first call leaves one row with IsFirst 1,
    // the second adds one with IsFirst 0, and the third deletes that row and adds another, so two
    // rows remain.
    if (first.ToInt64() == 0) {
      conn.Execute("delete from SynchroInfo where ArticleID = ?", {Variant(articleId)});
      InsertEntry(conn, kArticlePublished, Variant(articleId), true, channelId,
                  Variant::MakeNull());
    } else {
      conn.Execute("delete from SynchroInfo where ArticleID = ? and IsFirst = 0",
                   {Variant(articleId)});
      InsertEntry(conn, kArticlePublished, Variant(articleId), false, channelId,
                  Variant::MakeNull());
    }
  });
}

void SynchroArticleInfoDelete(int32_t articleId, ScriptingContext& objSC, int32_t channelId) {
  InJournal(objSC, "RemoteCommon.SynchroArticleInfoDelete()", "取消发布文章同步信息",
            [&](Connection& conn) {
              // This removes every row of the article, including its IsFirst row and earlier
              // withdrawals, so exactly one type-2 row is left.
              conn.Execute("delete from SynchroInfo where ArticleID = ?", {Variant(articleId)});
              InsertEntry(conn, kArticleWithdrawn, Variant(articleId), false, channelId,
                          Variant::MakeNull());
            });
}

void SynchroChannelInfoInsert(int32_t channelId, ScriptingContext& objSC) {
  InJournal(objSC, "RemoteCommon.SynchroChannelInfoInsert()", "新增频道同步信息",
            [&](Connection& conn) {
              // Nothing is deleted first, so each call adds another type-3 row.
              InsertEntry(conn, kChannelAdded, Variant::MakeNull(), false, channelId,
                          Variant::MakeNull());
            });
}

void SynchroChannelInfoUpdate(int32_t channelId, ScriptingContext& objSC) {
  InJournal(objSC, "RemoteCommon.SynchroChannelInfoUpdate()", "修改频道同步信息",
            [&](Connection& conn) {
              // Only the channel's earlier type-4 rows are deleted, so one type-4 row remains; its
              // type-3 row and article rows stay.
              conn.Execute("delete from SynchroInfo where ChannelID = ? and SynchroType = ?",
                           {Variant(channelId), Variant(static_cast<int>(kChannelChanged))});
              InsertEntry(conn, kChannelChanged, Variant::MakeNull(), false, channelId,
                          Variant::MakeNull());
            });
}

void SynchroChannelInfoDelete(int32_t channelId, ScriptingContext& objSC,
                              std::string_view ancestorIds) {
  InJournal(objSC, "RemoteCommon.SynchroChannelInfoDelete()", "删除频道同步信息",
            [&](Connection& conn) {
              // Every row with this ChannelID is deleted, including article entries filed under
              // the channel.
              conn.Execute("delete from SynchroInfo where ChannelID = ?", {Variant(channelId)});
              // With ancestorIds "0,3" and channel 7, Description is "0,3,7"; an empty ancestor
              // list gives ",7".
              InsertEntry(conn, kChannelDeleted, Variant::MakeNull(), false, channelId,
                          Variant(std::string(ancestorIds) + "," + std::to_string(channelId)));
            });
}

}  // namespace tavro::RemoteCommon
