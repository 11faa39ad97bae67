// `tavro publish` names a missing template: its site path, its file and the setting that chose
// it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/TestDb.h"

namespace tavro {
namespace {

class PublishTemplateTest : public test::DbTest {};

TEST_F(PublishTemplateTest, AMissingTemplateIsNamedWithItsSetting) {
  // The index template now names a file the site lacks, so publishing the index has to fail and
  // name it.
  conn().Execute("update SystemConfig set indexTemplatePath = ?",
                 {Variant("/templates/nothere.html")});
  std::string command =
      std::string("'") + TAVRO_BINARY + "' publish --site '" + site() + "' --index 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 1 is expected, not a crash or a success.
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  // The message must give the site path, the file it resolves to under the site folder, and the
  // setting that chose it.
  EXPECT_NE(output.find("template not found: /templates/nothere.html (" + site() +
                        "/templates/nothere.html), chosen by the site setting indexTemplatePath"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace tavro
