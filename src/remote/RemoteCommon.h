#pragma once
// Shared procedures of remote synchronisation: the writers of the change journal (SynchroInfo)
// that publishing, channel and collection commands call while IsOpenContentSynchro is on.
// Each writer opens its own connection from Application("ConnectionString") and does its work
// in one transaction; a failure leaves the journal unchanged and is raised to the caller.

#include <cstdint>
#include <string_view>

namespace tavro {
class Application;
class ScriptingContext;
}  // namespace tavro

namespace tavro::RemoteCommon {

// Journal entry types.
enum SynchroType : int {
  kArticlePublished = 1,
  kArticleWithdrawn = 2,
  kChannelAdded = 3,
  kChannelChanged = 4,
  kChannelDeleted = 5,
};

// True when the application setting IsOpenContentSynchro is on (the boolean true or the text
// "True" in any letter case); callers test it before calling a writer.
bool IsContentSynchroOpen(const Application& app);

// An article was published: the first publication keeps its IsFirst entry, later ones replace
// one further entry.
void SynchroArticleInfo(int32_t articleId, ScriptingContext& objSC, int32_t channelId);
// An article was withdrawn: its entries give way to one type-2 entry.
void SynchroArticleInfoDelete(int32_t articleId, ScriptingContext& objSC, int32_t channelId);
void SynchroChannelInfoInsert(int32_t channelId, ScriptingContext& objSC);
void SynchroChannelInfoUpdate(int32_t channelId, ScriptingContext& objSC);
// A channel was deleted: its entries give way to one type-5 entry whose Description is the
// ancestor list followed by "," and the channel's own ID.
void SynchroChannelInfoDelete(int32_t channelId, ScriptingContext& objSC,
                              std::string_view ancestorIds);

}  // namespace tavro::RemoteCommon
