#pragma once
// The statements content synchronisation sends to a remote site's database: how the sender
// writes them, and how the receiver reads them back. The receiver runs nothing but these eight
// shapes, parsed exactly, with their values bound.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
class Connection;
}

namespace tavro::SynchroStatements {

struct ChannelRow {
  int32_t channelID = 0;
  std::string channelName;
  int32_t parentID = 0;
  std::string ancestorIDs;
  bool hasChild = false;
  std::string channelPath;  // the local channel path followed by its index page
};

struct ArticleRow {
  int32_t articleID = 0;
  int32_t channelID = 0;
  std::string title, keywords, content;
  std::string publicPath;  // the article's ArticlePath
  std::string uploadPath;
  std::string addTime;  // 2006-05-12 14:05:09
};

// ---- Writing (texts with single quotes doubled) ----
std::string DeleteSubtreeArticles(int32_t channelID);
std::string DeleteSubtreeChannels(int32_t channelID);
std::string InsertChannel(const ChannelRow& c);
std::string UpdateChannel(const ChannelRow& c);
std::string DeleteChannel(int32_t channelID);
std::string InsertArticle(const ArticleRow& a);
std::string UpdateArticle(const ArticleRow& a);
std::string DeleteArticle(int32_t articleID);

// ---- Reading ----
enum class Kind {
  DeleteSubtreeArticles,
  DeleteSubtreeChannels,
  InsertChannel,
  UpdateChannel,
  DeleteChannel,
  InsertArticle,
  UpdateArticle,
  DeleteArticle,
};

struct Statement {
  Kind kind{};
  int32_t id = 0;  // the channel or article of a delete
  ChannelRow channel;
  ArticleRow article;
};

// The statement when the text is exactly one of the eight shapes; nothing otherwise.
std::optional<Statement> Parse(std::string_view text);

// Runs one statement on the remote database with bound values. An update of a row the database
// does not have inserts it.
void Apply(Connection& remote, const Statement& statement);

}  // namespace tavro::SynchroStatements
