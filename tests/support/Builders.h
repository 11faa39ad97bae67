#pragma once
// Rows of a test site written straight into its database: channels, articles, custom fields and
// administrators, with the defaults most tests need. Each takes the columns to replace or add.
//
//   const int news = AddChannel(conn(), "新闻", "/news/");
//   const int china = AddChannel(conn(), "国内", "/news/china/", news, {{"NamedRule",
//   Variant(1)}}); AddArticle(conn(), china, "标题", {{"IsRelease", Variant(1)}});

#include <string>
#include <utility>
#include <vector>

#include "store/Store.h"

namespace tavro::test {

using Columns = std::vector<std::pair<std::string, Variant>>;

// `base` with the columns of `change` replacing those of the same name or added.
Columns With(Columns base, const Columns& change);

// A channel: pages .html directly in its folder, index.html from /templates/list.html, articles
// from /templates/detail.html, pictures in channelPath + "upload/". Below parentID (0 makes a
// top channel) it takes the parent's ancestors and marks the parent as having children.
int AddChannel(Connection& conn, const std::string& name, const std::string& channelPath,
               int parentID = 0, const Columns& change = {});

// An unpublished article without text, added 2006-05-10 09:00:00.
int AddArticle(Connection& conn, int channelID, const std::string& title,
               const Columns& change = {});

// A custom field of a channel; its label is the name.
int AddCustomField(Connection& conn, int channelID, const std::string& name, int type,
                   const Columns& change = {});

// An administrator whose password is stored as the legacy digest, as older databases hold it.
int AddAdmin(Connection& conn, const std::string& name, const std::string& password,
             bool isAdmin = false, const Columns& change = {});

// One column of an article or a channel.
Variant ArticleColumn(Connection& conn, int articleID, const std::string& column);
Variant ChannelColumn(Connection& conn, int channelID, const std::string& column);

// Gives an administrator a right code on a channel.
void GrantChannelRight(Connection& conn, int adminID, int channelID, const std::string& pCode);

}  // namespace tavro::test
