/*
 * Answers tree and path questions from the Channel, Additive and SystemConfig tables on a
 * connection the caller supplies. Descendants come from one LIKE match on the stored AncestorIDs.
 * Leaves come from a recursive walk of ParentID links, with one query per channel visited.
 * SitePathsInUse only gathers path texts, and SameChannelPaths groups channel folders by
 * ChannelPathKey so that each clashing pair is reported once.
 */
#include "content/DBCommon.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro::DBCommon {

namespace {

// Puts a comma only between entries: appending 5 and then 7 to empty text gives "5,7", with no
// leading or trailing comma.
void AppendId(std::string& list, int64_t id) {
  if (!list.empty()) list += ',';
  list += std::to_string(id);
}

// The child query's record set closes at the end of its block, before the recursion starts.
// Example: channel 1 has children 2 (nothing below it) and 3 (children 4 and 5), which yields
// "2,4,5". A channel with no children yields its own ID.
void CollectLeaves(Connection& conn, int64_t channelID, std::string& list) {
  std::vector<int64_t> children;
  {
    RecordSet rs = conn.Query("select ChannelID from Channel where ParentID = ? order by ChannelID",
                              {Variant(channelID)});
    for (; !rs.Eof(); rs.MoveNext()) children.push_back(rs.Int(0));
  }
  if (children.empty()) {
    AppendId(list, channelID);
    return;
  }
  for (int64_t child : children) CollectLeaves(conn, child, list);
}

}  // namespace

std::string GetAncestorChannel(int32_t channelID, Connection& conn) {
  return Chained("DBCommon.GetAncestorChannel()", [&]() -> std::string {
    // Channel 0 is answered without a query; any other ID with no row raises ErrNo::Template.
    if (channelID == 0) return "";
    RecordSet rs =
        conn.Query("select AncestorIDs from Channel where ChannelID = ?", {Variant(channelID)});
    if (rs.Eof()) Raise(ErrNo::Template, "DBCommon.GetAncestorChannel", "记录集为空");
    return rs.Text(0);
  });
}

std::string GetDescendantChannels(int32_t channelID, Connection& conn) {
  return Chained("DBCommon.GetDescendantChannels()", [&]() -> std::string {
    // Whole-entry test: ",0,1,3," contains ",1," but ",0,11," does not.
    RecordSet rs = conn.Query(
        "select ChannelID from Channel where ',' || AncestorIDs || ',' like ? order by ChannelID",
        {Variant("%," + std::to_string(channelID) + ",%")});
    std::string list;
    for (; !rs.Eof(); rs.MoveNext()) AppendId(list, rs.Int(0));
    return list;
  });
}

std::string GetLeafChannels(int32_t channelID, Connection& conn) {
  return Chained("DBCommon.GetLeafChannels()", [&]() -> std::string {
    std::string list;
    CollectLeaves(conn, channelID, list);
    return list;
  });
}

std::vector<std::string> SitePathsInUse(Connection& conn, bool indexFolder, bool extraPages) {
  std::vector<std::string> paths;
  {
    RecordSet rs =
        conn.Query("select ChannelPath, ImagePath, IndexTemplate, DetailTemplate from Channel");
    for (; !rs.Eof(); rs.MoveNext()) {
      // All four columns are taken for every channel, blank or not, and the list keeps duplicates.
      for (int i = 0; i < 4; ++i) paths.push_back(rs.Text(i));
    }
  }
  {
    RecordSet rs = conn.Query(
        "select a.AdditiveTemplate, a.FileName, c.ChannelPath from Additive a left join Channel c "
        "on c.ChannelID = a.ChannelID");
    for (; !rs.Eof(); rs.MoveNext()) {
      paths.push_back(rs.Text(0));
      if (extraPages && !Ascii::TrimBlanks(rs.Text(1)).empty()) {
        // An extra page with no matching channel row has its file joined under the site root "/";
        // a blank FileName adds nothing.
        paths.push_back(SitePaths::Join(rs.Field(2).IsNull() ? "/" : rs.Text(2), rs.Text(1)));
      }
    }
  }
  {
    RecordSet rs = conn.Query("select indexPath, indexName, indexTemplatePath from SystemConfig");
    for (; !rs.Eof(); rs.MoveNext()) {
      if (indexFolder) paths.push_back(rs.Text(0));
      // Whatever the flags, each SystemConfig row gives the index page as indexPath joined with
      // indexName, plus its template path.
      paths.push_back(SitePaths::Join(rs.Text(0), rs.Text(1)));
      paths.push_back(rs.Text(2));
    }
  }
  return paths;
}

std::string ChannelPathKey(std::string_view channelPath) {
  std::string key;
  try {
    key = SitePaths::Normal(channelPath);
  } catch (...) {
    // A path that climbs above the root is compared as written.
    key = std::string(channelPath);
    // The fallback swaps each "\" for "/" and trims trailing "/" but keeps a lone "/". So
    // "News\Sports//" becomes "News/Sports", which the return lower-cases to "news/sports".
    std::replace(key.begin(), key.end(), '\\', '/');
    while (key.size() > 1 && key.back() == '/') key.pop_back();
  }
  return Ascii::Lower(key);
}

std::vector<SameChannelPath> SameChannelPaths(Connection& conn, const std::vector<int32_t>& only) {
  struct Seen {
    int32_t id;
    std::string name;
  };
  std::map<std::string, std::vector<Seen>> byKey;
  std::vector<SameChannelPath> pairs;
  RecordSet rs =
      conn.Query("select ChannelID, ChannelName, ChannelPath from Channel order by ChannelID");
  for (; !rs.Eof(); rs.MoveNext()) {
    const std::string path = rs.Text(2);
    if (Ascii::TrimBlanks(path).empty()) continue;
    const int32_t id = static_cast<int32_t>(rs.Int(0));
    // Each channel is paired with every earlier channel that has the same key, in ID order.
    // Channels 2, 5 and 9 sharing a folder give (2,5), (2,9) and (5,9), and with `only` = {9} just
    // (2,9) and (5,9) are kept. Blank paths were skipped above, so they never pair.
    std::vector<Seen>& same = byKey[ChannelPathKey(path)];
    for (const Seen& first : same) {
      const bool wanted = only.empty() ||
                          std::find(only.begin(), only.end(), first.id) != only.end() ||
                          std::find(only.begin(), only.end(), id) != only.end();
      if (wanted) pairs.push_back({first.id, first.name, id, rs.Text(1), path});
    }
    same.push_back({id, rs.Text(1)});
  }
  return pairs;
}

}  // namespace tavro::DBCommon
