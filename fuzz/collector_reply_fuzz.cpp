// The collector's answer to a batch: any status and any body. What it decides for the
// batch must name only the batch's own events, each at most once.
//   input: byte 0 picks the status, byte 1 the batch size (1-32), the rest is the body
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/remote/analytics_uploader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const long kStatus[] = {200, 201, 204, 207, 400, 404, 413, 422, 429, 500, 503, 0};
  engine::HttpResponse r;
  r.status = kStatus[data[0] % (sizeof kStatus / sizeof kStatus[0])];
  r.result = r.status == 0                        ? engine::HttpResult::ConnectionError
             : r.status >= 200 && r.status < 300 ? engine::HttpResult::Success
                                                 : engine::HttpResult::ProtocolError;
  r.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<remote::AnalyticsEvent> batch(static_cast<size_t>(data[1] % 32 + 1));
  for (size_t i = 0; i < batch.size(); ++i) batch[i].id = static_cast<int64_t>(i) + 100;

  auto v = remote::AnalyticsUploader::Judge(batch, r);
  std::set<int64_t> seen;
  for (const auto* list : {&v.delivered, &v.rejected})
    for (int64_t id : *list)
      if (id < 100 || id >= 100 + static_cast<int64_t>(batch.size()) || !seen.insert(id).second) std::abort();
  if (v.outcome == remote::UploadOutcome::Delivered && seen.size() != batch.size()) std::abort();
  return 0;
}
