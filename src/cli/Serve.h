#pragma once
// `tavro serve` and the application start it performs.

#include <string>

namespace tavro {
class Application;
struct SiteConfig;
}  // namespace tavro

namespace tavro::cli {

// Sets the site code page, puts the site's ConnectionString and DataBasePath into the
// application store and runs SystemAction.OnApplicationStart; its failures are raised.
void StartApplication(const std::string& site, const SiteConfig& config, Application& app);

}  // namespace tavro::cli
