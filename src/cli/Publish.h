#pragma once
// `tavro publish`: runs the publishing commands of a site from the shell and shows their
// progress lines as plain text.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tavro::cli {

struct PublishOptions {
  // Index: ActionChannel.CreateIndex. Channel: ActionChannel.PublicAll of channelID.
  // All: PublicAll of every top-level channel that has articles (without the site index; a
  // channel without any is named and passed over), CreateAdditive of the extra pages of every
  // channel and of the site, then CreateIndex: the site index once.
  enum class What { Index, Channel, All };
  std::string site;    // web root; empty: the current folder
  std::string asName;  // empty: the site's first super administrator
  What what = What::All;
  int32_t channelID = 0;  // with What::Channel
  // Progress bar and page count; normally on when stdout is a terminal.
  bool terminal = false;
};

struct PublishResult {
  int status = 0;            // 0 done, 1 a command reported an error, 2 bad site or administrator
  int64_t pagesWritten = 0;  // files under the web root written by the run
  int64_t linesShown = 0;    // progress lines shown
};

// Runs the publishing; progress lines go to out, messages and errors to err.
PublishResult RunPublish(const PublishOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tavro::cli
