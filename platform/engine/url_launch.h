#pragma once
// Hands an already allowed URL to the system: xdg-open natively (url_launch.cpp), a new
// browser tab on the web (backend/web). Application::OpenURL checks the scheme first.
#include <string>

namespace engine {
bool LaunchUrl(const std::string& url);
}  // namespace engine
