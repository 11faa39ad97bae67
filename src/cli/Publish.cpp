// `tavro publish [--site SITE] [--as NAME] (--index | --channel ID | --all)`

#include "cli/Publish.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/SignIn.h"
#include "cli/AnswerText.h"
#include "cli/Commands.h"
#include "content/ActionChannel.h"
#include "content/DBCommon.h"
#include "host/Host.h"
#include "host/InProcessHost.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "site/SitePaths.h"
#include "store/Store.h"

namespace tavro::cli {

namespace {

namespace fs = std::filesystem;

// Runs a site's publishing commands in process and shows their output as plain progress lines.
// RunPublish checks the site, starts the application, picks the administrator to act as, turns the
// options into a list of Steps with an estimated step total, then calls each Step's command
// through InProcessHost. Each call gets a ProgressResponse, which scans the streamed HTML for
// addInfo scripts and error-back forms and feeds one shared ProgressView that counts lines and
// steps, draws the bar and remembers any error. Afterwards the files written under the web root
// are counted, and after an error the missing templates are listed.
constexpr std::string_view kScriptOpen = "<script language=\"javascript\">";
constexpr std::string_view kScriptClose = "</script>";

// Shows what the commands answer: progress lines as text, errors noted, a bar on a terminal.
class ProgressView {
 public:
  ProgressView(std::ostream& out, std::ostream& err, bool terminal, int64_t totalSteps)
      : out_(out), err_(err), terminal_(terminal), totalSteps_(totalSteps) {}

  void Line(const std::string& html) {
    // Any line carrying the font_error class marks the run as failed, though it is still shown as
    // an ordinary line.
    if (html.find("font_error") != std::string::npos) error_ = true;
    const std::string text = PlainText(html);
    // Only lines that start with one of the two prefixes, or equal the third text, advance the
    // bar; other lines are shown without being counted.
    if (text.rfind("正在发布文章[", 0) == 0 || text.rfind("正在发布频道[", 0) == 0 ||
        text == "正在发布站点首页") {
      ++steps_;
    }
    ++lines_;
    if (terminal_) {
      // On a terminal the bar is erased, the line is printed, and the bar is redrawn below it
      // without a line end, so it stays on the last line.
      out_ << "\r\033[K" << text << "\n" << Bar();
    } else {
      out_ << text << "\n";
    }
    out_.flush();
  }

  // A line of the run itself, not of a command.
  void Note(const std::string& text) {
    ++lines_;
    if (terminal_) {
      out_ << "\r\033[K" << text << "\n" << Bar();
    } else {
      out_ << text << "\n";
    }
    out_.flush();
  }

  void ErrorBack(const std::string& description, const std::string& source) {
    error_ = true;
    ClearBar();
    err_ << "error: " << description << " (" << source << ")\n";
    err_.flush();
  }

  void ClearBar() {
    if (terminal_) {
      out_ << "\r\033[K";
      out_.flush();
    }
  }

  bool Error() const { return error_; }
  int64_t Lines() const { return lines_; }

 private:
  std::string Bar() const {
    const int width = 30;
    // The estimate can fall short, so the total grows with the steps seen. With 40 estimated and
    // 10 done, 10*30/40 gives 7 filled cells and 25%; with no estimate at all the bar is full at
    // 100%.
    const int64_t total = std::max<int64_t>(totalSteps_, steps_);
    const int64_t filled = total == 0 ? width : steps_ * width / total;
    std::string bar = "[";
    for (int i = 0; i < width; ++i) bar += i < filled ? '#' : '.';
    bar += "] " + std::to_string(total == 0 ? 100 : steps_ * 100 / total) + "% (" +
           std::to_string(steps_) + "/" + std::to_string(total) + ")";
    return bar;
  }

  std::ostream& out_;
  std::ostream& err_;
  bool terminal_;
  int64_t totalSteps_;
  int64_t steps_ = 0;
  int64_t lines_ = 0;
  bool error_ = false;
};

// A response whose pieces are shown as they arrive.
class ProgressResponse final : public Response {
 public:
  explicit ProgressResponse(ProgressView& view) : view_(view) { SetCharSet("UTF-8"); }

 protected:
  // Pieces can split a script or a form anywhere; Process takes only complete ones and leaves the
  // rest for the next piece.
  void Deliver(std::string_view bytes) override {
    text_.append(bytes);
    Process(false);
  }
  // The final pass runs with last set, so the consumed text is emptied from the buffer.
  void Finish() override { Process(true); }

 private:
  void Process(bool last) {
    for (;;) {
      // Whichever comes first, an error-back form or a script, is handled first, which keeps lines
      // and errors in the order the command wrote them.
      const size_t open = text_.find(kScriptOpen, cursor_);
      const size_t formAt = text_.find("/cms/other/errorBack.asp", cursor_);
      if (formAt != std::string::npos && (open == std::string::npos || formAt < open)) {
        const size_t formEnd = text_.find("</form>", formAt);
        // An unfinished form waits for more text; cursor_ is left where it was, so the form is
        // found again on the next pass.
        if (formEnd == std::string::npos) break;
        const std::string_view form = std::string_view(text_).substr(formAt, formEnd - formAt);
        view_.ErrorBack(HiddenValue(form, "Description"), HiddenValue(form, "Source"));
        cursor_ = formEnd;
        continue;
      }
      if (open == std::string::npos) break;
      const size_t close = text_.find(kScriptClose, open);
      if (close == std::string::npos) break;
      const size_t start = open + kScriptOpen.size();
      Script(std::string_view(text_).substr(start, close - start));
      cursor_ = close + kScriptClose.size();
    }
    // Consumed text is dropped only at the end, or once more than 1 MiB (1048576 bytes) has been
    // consumed, which bounds the buffer on long runs without erasing on every piece.
    if (last || cursor_ > (1u << 20)) {
      text_.erase(0, cursor_);
      cursor_ = 0;
    }
  }

  void Script(std::string_view script) {
    constexpr std::string_view kStart = "addInfo('";
    constexpr std::string_view kEnd = "');";
    // Only scripts of the exact form addInfo('...'); are progress lines.
    if (script.rfind(kStart, 0) != 0 || script.size() < kStart.size() + kEnd.size() ||
        script.substr(script.size() - kEnd.size()) != kEnd) {
      return;  // navigation scripts of the administration pages
    }
    std::string html =
        UnescapeScript(script.substr(kStart.size(), script.size() - kStart.size() - kEnd.size()));
    constexpr std::string_view kBreak = "<br />";
    // The trailing line break of each progress line is cut, since the view ends every line itself.
    if (html.size() >= kBreak.size() &&
        html.compare(html.size() - kBreak.size(), kBreak.size(), kBreak.data()) == 0) {
      html.resize(html.size() - kBreak.size());
    }
    view_.Line(html);
  }

  ProgressView& view_;
  std::string text_;
  size_t cursor_ = 0;
};

// Files under the web root written since `since`; the site's own folders aside.
int64_t CountWrittenFiles(const std::string& site, fs::file_time_type since) {
  int64_t count = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(site, fs::directory_options::skip_permission_denied, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // Top-level folders the site protects are skipped whole; disable_recursion_pending keeps the
    // iterator out of them.
    if (it.depth() == 0 && it->is_directory(typeEc)) {
      const std::string name = it->path().filename().string();
      if (SitePaths::IsProtected("/" + name)) {
        it.disable_recursion_pending();
        continue;
      }
    }
    // Symbolic links are left out even when they point at a regular file.
    if (!it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
    const auto written = it->last_write_time(typeEc);
    // A file whose write time cannot be read is not counted.
    if (!typeEc && written >= since) ++count;
  }
  return count;
}

// The articles PublicAll would publish for the channel: those of its leaf channels.
int64_t LeafArticles(Connection& conn, int32_t channelID) {
  std::string leaves = DBCommon::GetLeafChannels(channelID, conn);
  // A channel without leaves counts as its own leaf.
  if (leaves.empty()) leaves = std::to_string(channelID);
  int64_t count = 0;
  size_t start = 0;
  // Walks the comma list: "3,7" gives 3 and then 7, and start passes the end after the last item;
  // empty items are skipped.
  while (start <= leaves.size()) {
    size_t comma = leaves.find(',', start);
    if (comma == std::string::npos) comma = leaves.size();
    const std::string id = leaves.substr(start, comma - start);
    if (!id.empty()) {
      count += conn.Scalar("select count(*) from Article where ChannelID = ?",
                           {Variant(static_cast<int64_t>(std::stoll(id)))})
                   .ToInt64();
    }
    start = comma + 1;
  }
  return count;
}

// Articles of the channel's leaf channels and the channel indexes PublicAll regenerates (and
// the site index, withIndex).
int64_t PublicAllSteps(Connection& conn, int32_t channelID, bool withIndex) {
  int64_t steps = LeafArticles(conn, channelID);
  const std::string descendants = DBCommon::GetDescendantChannels(channelID, conn);
  const std::string ancestors = DBCommon::GetAncestorChannel(channelID, conn);
  // Each list adds its item count minus one. For example, 10 leaf articles, descendants 8,9 and
  // ancestors 0,2,5 give 10 + 1 + 2, then +1 for the non-empty descendants, +1 for the channel and
  // +1 with the index: 16.
  for (const std::string& list : {descendants, ancestors}) {
    for (size_t p = 0; p < list.size(); ++p) {
      if (list[p] == ',') ++steps;
    }
  }
  // Ancestors without the leading 0, the channel itself, the descendants, the site index.
  return steps + (descendants.empty() ? 0 : 1) + 1 + (withIndex ? 1 : 0);
}

// One command call of the run with its form fields, or a note alone; siteIndexLater marks a
// PublicAll that leaves the site index to the final CreateIndex.
struct Step {
  std::string command;  // empty: only the note is shown
  std::vector<std::pair<std::string, std::string>> fields;
  bool siteIndexLater = false;
  std::string note;
};

Step ChannelStep(const char* command, int32_t channelID) {
  return {command, {{"ChannelID", std::to_string(channelID)}}};
}

}  // namespace

namespace {

// One line on err for each template the site's settings name that is not there: its site
// path, its file and the setting that chose it. Publishing reports a missing template without
// either.
void ReportMissingTemplates(Connection& conn, const std::string& site, const Application& app,
                            std::ostream& err) {
  // Blank settings are not checked; a path that cannot be mapped is tested as given.
  auto check = [&](const std::string& sitePath, const std::string& setting) {
    if (sitePath.empty()) return;
    std::string physical;
    try {
      physical = SitePaths::Map(site, sitePath);
    } catch (...) {
      physical = sitePath;
    }
    std::error_code ec;
    if (fs::is_regular_file(physical, ec)) return;
    err << "tavro publish: template not found: " << sitePath << " (" << physical << "), chosen by "
        << setting << "\n";
  };
  // The site-wide index template is checked first, then each channel's index and detail templates,
  // then each extra page's template, all in id order.
  check(app.Get("indexTemplatePath").ToText(), "the site setting indexTemplatePath");
  {
    RecordSet rs = conn.Query(
        "select ChannelID, ChannelName, IndexTemplate, DetailTemplate from Channel "
        "order by ChannelID");
    for (; !rs.Eof(); rs.MoveNext()) {
      const std::string channel =
          " of channel " + std::to_string(rs.Int(0)) + " \"" + rs.Text(1) + "\"";
      check(rs.Text(2), "IndexTemplate" + channel);
      check(rs.Text(3), "DetailTemplate" + channel);
    }
  }
  RecordSet rs = conn.Query(
      "select AdditiveID, ChannelID, AdditiveTemplate from Additive order by AdditiveID");
  for (; !rs.Eof(); rs.MoveNext()) {
    check(rs.Text(2), "AdditiveTemplate of extra page " + std::to_string(rs.Int(0)) + " (channel " +
                          std::to_string(rs.Int(1)) + ")");
  }
}

}  // namespace

PublishResult RunPublish(const PublishOptions& options, std::ostream& out, std::ostream& err) {
  PublishResult result;
  std::error_code ec;
  std::string site = options.site.empty() ? fs::current_path().string() : options.site;
  if (!fs::is_directory(site, ec)) {
    err << "tavro publish: site folder not found: " << site << "\n";
    result.status = 2;
    return result;
  }
  site = fs::weakly_canonical(fs::absolute(site)).string();
  if (!SiteConfig::Exists(site)) {
    err << "tavro publish: " << site << " is no site (" << SiteConfig::FilePath(site)
        << " not found; make one with tavro init)\n";
    result.status = 2;
    return result;
  }

  // Shared pointers because InProcessHost takes them along with the site.
  auto app = std::make_shared<Application>();
  auto session = std::make_shared<Session>();
  std::vector<Step> steps;
  int64_t totalSteps = 0;
  // Open for the whole run: the file database checkpoints its log when its last connection
  // closes, which each command would otherwise pay for.
  Site::LentConnection conn;
  // Any failure while preparing ends the run with status 1 before any command is called.
  try {
    const SiteConfig config = SiteConfig::Load(site);
    Site::StartApplication(site, config, *app);
    conn = Site::Connect(app->Get("ConnectionString").ToText());

    std::string adminName = options.asName;
    if (adminName.empty()) {
      // Without --as, the super administrator with the lowest AdminID is used.
      RecordSet rs = conn->Query("select AdminName from Admin where IsAdmin <> 0 order by AdminID");
      if (rs.Eof()) {
        err << "tavro publish: the site has no super administrator; name one with --as\n";
        result.status = 2;
        return result;
      }
      adminName = rs.Text(0);
    }
    // The session must hold a known administrator before any command runs; an unknown name gives
    // status 2.
    if (!FillAdminSession(*conn, *session, adminName)) {
      err << "tavro publish: unknown administrator " << adminName << "\n";
      result.status = 2;
      return result;
    }

    switch (options.what) {
      case PublishOptions::What::Index:
        steps.push_back({"ActionChannel.CreateIndex", {}});
        totalSteps = 1;
        break;
      case PublishOptions::What::Channel: {
        if (conn->Scalar("select count(*) from Channel where ChannelID = ?",
                         {Variant(options.channelID)})
                .ToInt64() == 0) {
          err << "tavro publish: no channel " << options.channelID << "\n";
          result.status = 2;
          return result;
        }
        // Channel publishing includes the site index, so its estimate counts one step for it.
        steps.push_back(ChannelStep("ActionChannel.PublicAll", options.channelID));
        totalSteps = PublicAllSteps(*conn, options.channelID, true);
        break;
      }
      case PublishOptions::What::All: {
        std::vector<std::pair<int32_t, std::string>> top;
        {
          RecordSet rs = conn->Query(
              "select ChannelID, ChannelName from Channel where ParentID = 0 "
              "order by Order_, ChannelID");
          for (; !rs.Eof(); rs.MoveNext())
            top.emplace_back(static_cast<int32_t>(rs.Int(0)), rs.Text(1));
        }
        // Each channel without the site index, which comes once at the end; a channel without
        // articles (which PublicAll refuses) is named and passed over.
        for (const auto& [id, name] : top) {
          if (LeafArticles(*conn, id) == 0) {
            Step note;
            note.note = "频道[" + name + "]（编号 " + std::to_string(id) + "）没有文章，跳过";
            steps.push_back(std::move(note));
            continue;
          }
          Step step = ChannelStep("ActionChannel.PublicAll", id);
          step.siteIndexLater = true;
          steps.push_back(std::move(step));
          totalSteps += PublicAllSteps(*conn, id, false);
        }
        // The extra pages of every channel and of the site, whatever their IsPublicBy.
        std::map<int32_t, std::string> additives;
        {
          // Extra pages whose channel no longer exists are left out; those with ChannelID 0 are
          // kept.
          RecordSet rs = conn->Query(
              "select a.ChannelID, a.AdditiveID from Additive a where a.ChannelID = 0 or "
              "exists (select 1 from Channel c where c.ChannelID = a.ChannelID) "
              "order by a.ChannelID, a.AdditiveID");
          for (; !rs.Eof(); rs.MoveNext()) {
            // The map keeps channels in ascending order, so ChannelID 0 comes first, and ids are
            // joined as 4,9,12 into one AdditiveList per channel.
            std::string& list = additives[static_cast<int32_t>(rs.Int(0))];
            if (!list.empty()) list += ',';
            list += std::to_string(rs.Int(1));
          }
        }
        for (const auto& [channelID, list] : additives) {
          Step step = ChannelStep("ActionChannel.CreateAdditive", channelID);
          step.fields.emplace_back("AdditiveList", list);
          steps.push_back(std::move(step));
        }
        steps.push_back({"ActionChannel.CreateIndex", {}});
        // Only the site index is counted among these final steps; the extra-page calls add nothing
        // to the estimate.
        totalSteps += 1;
        break;
      }
    }
  } catch (...) {
    CmsError e = CurrentError();
    err << "tavro publish: " << e.Description() << " (" << e.Number() << ", " << e.Source()
        << ")\n";
    result.status = 1;
    return result;
  }

  ProgressView view(out, err, options.terminal, totalSteps);
  InProcessHost host(site, app, session);
  // Files stamped from 20 ms before the first command onward count as written by the run.
  const auto since = fs::file_time_type::clock::now() - std::chrono::milliseconds(20);
  for (const Step& step : steps) {
    // A note is shown before its command, if the step has one.
    if (!step.note.empty()) view.Note(step.note);
    if (step.command.empty()) continue;
    // Each command gets a fresh request and response.
    InProcessRequest request;
    for (const auto& [name, value] : step.fields) request.Form(name, value);
    if (step.siteIndexLater) request.SetServerVariable(std::string(kSiteIndexLater), "1");
    ProgressResponse response(view);
    try {
      host.Call(step.command, request, response);
    } catch (...) {
      CmsError e = CurrentError();
      view.ErrorBack(e.Description(), e.Source());
    }
  }
  view.ClearBar();
  result.linesShown = view.Lines();
  // Counted even after an error, so the files that did get written are still reported.
  result.pagesWritten = CountWrittenFiles(site, since);
  if (options.terminal) {
    out << result.pagesWritten << " pages written under " << site << "\n";
    out.flush();
  }
  if (view.Error()) {
    try {
      // Uses the connection kept open for the whole run, which is still held here.
      ReportMissingTemplates(*conn, site, *app, err);
    } catch (...) {
      // The run's own error is reported below; this is only a hint.
    }
    err << "tavro publish: the run reported an error\n";
    result.status = 1;
  }
  return result;
}

namespace {

void AddPublishCommand(CLI::App& app) {
  struct Raw {
    PublishOptions options;
    bool index = false;
    bool all = false;
    int32_t channel = 0;
  };
  auto raw = std::make_shared<Raw>();
  CLI::App* publish =
      app.add_subcommand("publish", "Generate the site's pages through the publishing commands");
  publish->add_option("--site", raw->options.site,
                      "Web root of the site (default: current folder)");
  publish->add_option("--as", raw->options.asName,
                      "Publish as this administrator (default: the first super administrator)");
  CLI::Option* index = publish->add_flag("--index", raw->index, "The site index page");
  CLI::Option* channel =
      publish->add_option("--channel", raw->channel, "Everything of channel ID and below");
  CLI::Option* all = publish->add_flag("--all", raw->all, "Every channel, then the site index");
  publish->callback([raw, index, channel, all] {
    // count() is used rather than the values, so --channel 0 is still one choice, while --index
    // --all makes two and exits with status 2.
    const size_t given = index->count() + channel->count() + all->count();
    if (given != 1) {
      throw CliExit(2, "tavro publish: give exactly one of --index, --channel ID, --all");
    }
    PublishOptions options = raw->options;
    if (raw->index) {
      options.what = PublishOptions::What::Index;
    } else if (channel->count() > 0) {
      options.what = PublishOptions::What::Channel;
      options.channelID = raw->channel;
    } else {
      options.what = PublishOptions::What::All;
    }
    // The bar and the page count are shown only when standard output is a terminal.
    options.terminal = ::isatty(STDOUT_FILENO) == 1;
    const PublishResult result = RunPublish(options, std::cout, std::cerr);
    if (result.status != 0) throw CliExit(result.status, "");
  });
}

const SubcommandRegistrar kPublish("publish", AddPublishCommand);

}  // namespace

}  // namespace tavro::cli
