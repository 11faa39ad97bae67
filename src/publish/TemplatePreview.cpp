// ActionTemplate.Preview: a template's page made from the site's content without touching the
// site. The template text and the pages it makes live in a private temporary folder that is
// removed afterwards.

#include <string>

#include "files/ActionTemplate.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "publish/PreviewCommon.h"
#include "site/Site.h"
#include "store/Store.h"
#include "template/T_ChannelTemp.h"
#include "template/T_IndexTemp.h"

namespace tavro {

// Not a reading command: it shows what was posted, so it runs only for the site's own pages.
TAVRO_REGISTER_COMMAND(ActionTemplate, Preview);

using namespace SystemCommon;

void ActionTemplate::Preview() {
  RunProgressCommand(*Response_, "ActionTemplate.Preview()", "预览模板", [&] {
    CheckPurview("Admin", *Session_, 0);
    const std::string kind = GetForm(*Request_, "Kind");
    const std::string content = GetForm(*Request_, "Content");
    PreviewFolder temp;
    const std::string templatePath = (temp.Path() / "template.html").string();
    Files::WriteBytes(templatePath, Codepage::FromUtf8(content, Site::CodePage()));
    auto conn = Site::Connect(*Application_);
    std::string page;
    if (kind == "channel") {
      const int32_t channelId = GetFormInt(*Request_, "ChannelID");
      if (channelId <= 0) Raise(ErrNo::Input, "ChannelID", "请选择预览用的频道");
      T_ChannelTemp channel;
      channel.SetConnection(conn.get());
      channel.SetChannelID(channelId);
      channel.Init(*objSC_);
      channel.SetTemplatePath(templatePath);
      channel.SetOutputFolder((temp.Path() / "out").string());
      channel.Parse();
      page = Files::ReadBytes((temp.Path() / "out" / channel.IndexPage()).string());
    } else if (kind == "index") {
      T_IndexTemp index;
      index.SetConnection(conn.get());
      index.SetTemplatePath(templatePath);
      index.SetOutputPath((temp.Path() / "index.html").string());
      index.Init(*objSC_);
      index.Parse();
      page = Files::ReadBytes((temp.Path() / "index.html").string());
    } else {
      Raise(ErrNo::Input, "Kind", "只能预览站点首页模板和频道首页模板");
    }
    // What the template made, shown by the page in a sandboxed frame.
    SendPreviewPage(*Response_, page);
  });
}

}  // namespace tavro
