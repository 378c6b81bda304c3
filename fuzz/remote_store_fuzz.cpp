// remote_config.json in the app-data folder, as the next launch reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/remote/remote_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  remote::StoredValues stored;
  std::string why =
      remote::ParseStoredValues(std::string_view(reinterpret_cast<const char*>(data), size), stored);
  if (why.empty() && stored.fetchMs) {
    // A trusted fetch time converts without overflow.
    (void)remote::FetchTimeFromMillis(stored.fetchMs);
  }
  return 0;
}
