// The remote-configuration reply: whatever the server sends as the template body.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/remote/remote_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<std::string, std::string> values;
  remote::ParseTemplate(std::string_view(reinterpret_cast<const char*>(data), size), values);
  return 0;
}
