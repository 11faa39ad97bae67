#pragma once
// Page generation drivers: which static pages are generated, in which order and where; and the
// two procedures that mark articles published. Each driver writes its progress lines to the
// running command's response and passes errors on with its name prefixed to the source.
//
// Every driver opens its own connection from Application("ConnectionString") unless the caller
// lends one (`conn`), for example to run inside the caller's transaction. Identifier lists are
// decimal ids separated by ","; an entry that is not an integer fails with 13.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tavro {
class Connection;
class ScriptingContext;
}  // namespace tavro

namespace tavro::ReleaseCommon {

// The site index page, then the site-wide extra pages marked IsPublicBy.
void DoPublicIndex(ScriptingContext& objSC, Connection* conn = nullptr);

// The channel's index pages and its IsPublicBy extra pages, then those of its ancestors, nearest
// first, while they are chained by IsPublicBy. With `force` the first ancestor without the flag
// is generated too and the walk stops after it.
void DoCreateChannelIndex(int32_t channelID, bool force, ScriptingContext& objSC,
                          Connection* conn = nullptr);

// One article's pages (no progress line).
void DoCreateArticleByID(int32_t articleID, ScriptingContext& objSC, Connection* conn = nullptr);

// The pages of each listed article in list order, each after its progress line.
void DoCreateArticleByList(std::string_view articleList, ScriptingContext& objSC,
                           Connection* conn = nullptr);

// The pages of many articles: `generate(id, conn)` for each listed article, run on worker
// threads (Application("PublishThreads"), else one per core), each with a connection and read
// cache of its own. `before(id)` and `after(id)` run on the calling thread in list order, before
// and after the article's pages (progress lines, synchronisation). Articles whose address is
// new (a first generation, or a new extension of their channel) first get it, in list order, so
// that every page shows the addresses of the whole run (a list on an early page links to an
// article generated later) whatever the number of threads; an article that cannot be generated at
// all (missing, or its channel gone) ends that step, so no article after it gets an address. The
// first failure stops the run after the articles before it and is raised, as it would be one
// article at a time. With one worker, a short list or `conn` inside a transaction (which other
// connections would not see) everything runs on `conn`.
void DoCreateArticles(const std::vector<int32_t>& ids, ScriptingContext& objSC, Connection& conn,
                      const std::function<void(int32_t, Connection&)>& generate,
                      const std::function<void(int32_t)>& before,
                      const std::function<void(int32_t)>& after);

// Marks the listed articles published now by the signed-in administrator.
void DoPublicArticle(std::string_view articleList, ScriptingContext& objSC,
                     Connection* conn = nullptr);

// Marks every article of the listed channels published, as DoPublicArticle does.
void DoPublicChannelArticles(std::string_view channelList, ScriptingContext& objSC,
                             Connection* conn = nullptr);

// The extra pages of a channel (0: the site, written into the web root): every one with `all`,
// else those marked IsPublicBy.
void DoCreateAdditiveByChannel(int32_t channelID, bool all, ScriptingContext& objSC,
                               Connection* conn = nullptr);

// The listed extra pages, whatever their channel and flag, written into the folder of
// `channelID` (0: the web root).
void DoCreateAdditiveByList(int32_t channelID, std::string_view additiveList,
                            ScriptingContext& objSC, Connection* conn = nullptr);

}  // namespace tavro::ReleaseCommon
