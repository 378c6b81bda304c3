#include "platform/engine/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>

#include "platform/engine/dispatcher.h"

namespace engine {
namespace {

constexpr long kMaxRedirects = 5;

// [SECTION] libcurl, loaded with the first transfer
//
// libcurl brings its TLS and name stacks with it, about 25 libraries: linked, they
// would load (and relocate) at every start and stay resident, while most runs make
// no transfer at all (the shipped settings name no endpoints). So it is opened by
// soname the first time a transfer is asked for.
struct CurlLib {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
};

// Loads libcurl and runs curl_global_init once; nullptr when either fails. Every
// transfer passes through here first, so the initialisation never races a transfer.
const CurlLib* Curl() {
  static std::once_flag once;
  static CurlLib lib;
  static bool ready = false;
  std::call_once(once, [] {
    void* so = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!so) return;
    bool all = true;
    auto load = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(so, name));
      all = all && fn;
    };
    load(lib.global_init, "curl_global_init");
    load(lib.version_info, "curl_version_info");
    load(lib.easy_init, "curl_easy_init");
    load(lib.easy_setopt, "curl_easy_setopt");
    load(lib.easy_getinfo, "curl_easy_getinfo");
    load(lib.easy_cleanup, "curl_easy_cleanup");
    load(lib.easy_strerror, "curl_easy_strerror");
    load(lib.slist_append, "curl_slist_append");
    load(lib.slist_free_all, "curl_slist_free_all");
    load(lib.multi_init, "curl_multi_init");
    load(lib.multi_add_handle, "curl_multi_add_handle");
    load(lib.multi_remove_handle, "curl_multi_remove_handle");
    load(lib.multi_perform, "curl_multi_perform");
    load(lib.multi_poll, "curl_multi_poll");
    load(lib.multi_wakeup, "curl_multi_wakeup");
    load(lib.multi_info_read, "curl_multi_info_read");
    load(lib.multi_cleanup, "curl_multi_cleanup");
    load(lib.multi_strerror, "curl_multi_strerror");
    ready = all && lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready ? &lib : nullptr;
}

struct Sink {
  std::string* body;
  size_t cap;
  bool overCap = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->cap) {
    sink->overCap = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  sink->body->append(data, n);
  return n;
}

// A time-out in whole milliseconds between 1 ms and `maxSeconds`. NaN, zero and
// negative values mean the shortest (curl would read 0 as "never time out").
long Millis(double seconds, double maxSeconds) {
  if (!(seconds > 0.001)) return 1;
  return static_cast<long>(std::min(seconds, maxSeconds) * 1000.0);
}

// [SECTION] Aborting on quit
//
// Each transfer runs on its own multi handle so that it can be woken from another
// thread. AbortTransfers bumps the epoch and wakes every live handle; a transfer
// whose epoch (taken when it was asked for) is stale ends at once, and one still
// queued never connects.
std::mutex g_liveMu;
std::set<CURLM*> g_live;
std::atomic<uint64_t> g_epoch{0};

constexpr const char* kAborted = "aborted: the game is closing";

void AbortAtExit() {
  // Registered after the worker pool exists, so it runs before the pool's destructor
  // waits for its threads: leaving the game never waits for a silent server.
  static std::once_flag once;
  std::call_once(once, [] { std::atexit([] { Http::AbortTransfers(); }); });
}

// A POST carries its body and content type; a GET has none.
struct Upload {
  std::string body;
  std::string contentType;
  std::string accept;
};

HttpResponse Perform(const std::string& url, const HttpOptions& options, uint64_t epoch,
                     const Upload* upload = nullptr);

void Start(const std::string& url, Http::Callback done, HttpOptions options, size_t defaultCap,
           std::shared_ptr<const Upload> upload = nullptr) {
  if (options.maxBytes == 0) options.maxBytes = defaultCap;
  if (!Http::IsFetchableUrl(url)) {
    HttpResponse r;
    r.error = url.empty() ? "no address given" : "only http and https addresses are fetched";
    MainThread::Post([done = std::move(done), r = std::move(r)] {
      if (done) done(r);
    });
    return;
  }
  const uint64_t epoch = g_epoch.load();
  Workers::RunMayStall([url, done = std::move(done), options, epoch, upload = std::move(upload)]() mutable {
    auto r = std::make_shared<HttpResponse>(Perform(url, options, epoch, upload.get()));
    MainThread::Post([done = std::move(done), r] {
      if (done) done(*r);
    });
  });
  AbortAtExit();
}

}  // namespace

bool Http::Available() {
  const CurlLib* lib = Curl();
  if (!lib) return false;
  const curl_version_info_data* info = lib->version_info(CURLVERSION_NOW);
  bool http = false, https = false;
  for (const char* const* p = info ? info->protocols : nullptr; p && *p; ++p) {
    http = http || std::string(*p) == "http";
    https = https || std::string(*p) == "https";
  }
  return http && https;
}

void Http::GetText(const std::string& url, Callback done, HttpOptions options) {
  Start(url, std::move(done), options, kTextCap);
}

void Http::GetBinary(const std::string& url, Callback done, HttpOptions options) {
  Start(url, std::move(done), options, kBinaryCap);
}

void Http::Post(const std::string& url, std::string body, std::string contentType, Callback done,
                HttpOptions options, std::string accept) {
  auto upload =
      std::make_shared<const Upload>(Upload{std::move(body), std::move(contentType), std::move(accept)});
  Start(url, std::move(done), options, kTextCap, std::move(upload));
}

void Http::AbortTransfers() {
  std::lock_guard lock(g_liveMu);
  g_epoch.fetch_add(1);
  // A live handle means libcurl is loaded.
  for (CURLM* m : g_live) Curl()->multi_wakeup(m);
}

HttpResponse Http::GetBlocking(const std::string& url, const HttpOptions& options) {
  return Perform(url, options, g_epoch.load());
}

HttpResponse Http::PostBlocking(const std::string& url, const std::string& body,
                                const std::string& contentType, const HttpOptions& options) {
  Upload upload{body, contentType, {}};
  return Perform(url, options, g_epoch.load(), &upload);
}

namespace {

HttpResponse Perform(const std::string& url, const HttpOptions& options, uint64_t epoch,
                     const Upload* upload) {
  HttpResponse r;
  if (!Http::IsFetchableUrl(url)) {
    r.error = url.empty() ? "no address given" : "only http and https addresses are fetched";
    return r;
  }
  if (options.downloadRule && !Http::IsDownloadAllowed(url)) {
    r.error = "downloads use https (plain http only on this machine)";
    return r;
  }
  const CurlLib* lib = Curl();
  if (!lib) {
    r.error = "the HTTP library could not be loaded or initialised";
    return r;
  }
  if (upload && (upload->contentType.find_first_of("\r\n") != std::string::npos ||
                 upload->accept.find_first_of("\r\n") != std::string::npos)) {
    r.error = "the content type must be one line";
    return r;
  }
  CURL* curl = lib->easy_init();
  if (!curl) {
    r.error = "the HTTP library could not start a transfer";
    return r;
  }
  size_t cap = options.maxBytes ? options.maxBytes : Http::kTextCap;
  Sink sink{&r.body, cap};
  char errbuf[CURL_ERROR_SIZE] = {0};
  lib->easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed by hand below, each hop checked first; a POST is never
  // replayed elsewhere: its redirect answer is reported as it is.
  lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for time-outs
  lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, Millis(options.connectTimeout, Http::kMaxConnectTimeout));
  lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, Millis(options.totalTimeout, Http::kMaxTotalTimeout));
  lib->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  lib->easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  lib->easy_setopt(curl, CURLOPT_USERAGENT, "Tarvion/0.1");
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  lib->easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_slist* headers = nullptr;
  if (upload) {
    lib->easy_setopt(curl, CURLOPT_POST, 1L);
    lib->easy_setopt(curl, CURLOPT_POSTFIELDS, upload->body.data());
    lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload->body.size()));
    headers = lib->slist_append(headers, ("Content-Type: " + upload->contentType).c_str());
    headers = lib->slist_append(headers, "Expect:");  // no 100-continue round trip
    if (!upload->accept.empty()) headers = lib->slist_append(headers, ("Accept: " + upload->accept).c_str());
  }
  if (headers) lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  CURLM* multi = lib->multi_init();
  if (!multi) {
    lib->easy_cleanup(curl);
    lib->slist_free_all(headers);
    r.error = "the HTTP library could not start a transfer";
    return r;
  }
  bool aborted = false;
  {
    std::lock_guard lock(g_liveMu);
    aborted = g_epoch.load() != epoch;
    if (!aborted) g_live.insert(multi);
  }
  // One request on the handle, to its end, an abort or a multi-handle failure.
  auto runOnce = [&]() -> CURLcode {
    CURLcode done = CURLE_OK;
    lib->multi_add_handle(multi, curl);
    bool finished = false;
    while (!aborted && !finished) {
      int running = 0;
      CURLMcode mc = lib->multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        done = CURLE_FAILED_INIT;
        snprintf(errbuf, sizeof errbuf, "%s", lib->multi_strerror(mc));
        break;
      }
      int queued = 0;
      while (CURLMsg* m = lib->multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE) {
          done = m->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) break;
      // Returns on socket activity, curl's own next time-out, a wake-up or after 1 s.
      lib->multi_poll(multi, nullptr, 0, 1000, nullptr);
      aborted = g_epoch.load() != epoch;
    }
    lib->multi_remove_handle(multi, curl);
    return done;
  };
  // Redirects are followed here, one hop at a time, so that every hop's address is
  // checked before it is asked for; the time-out covers every hop together.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(Millis(options.totalTimeout, Http::kMaxTotalTimeout));
  std::string current = url;
  std::string refusedHop;
  CURLcode rc = CURLE_OK;
  for (long hop = 0; !aborted; ++hop) {
    rc = runOnce();
    if (aborted || rc != CURLE_OK || upload) break;
    long code = 0;
    char* next = nullptr;
    lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 300 || code > 399 || lib->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK ||
        !next)
      break;
    std::string target = next;
    bool allowed =
        options.downloadRule ? Http::IsDownloadAllowed(target, current) : Http::IsFetchableUrl(target);
    if (!allowed) {
      refusedHop = target;
      break;
    }
    if (hop + 1 > kMaxRedirects) {
      rc = CURLE_TOO_MANY_REDIRECTS;
      break;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      rc = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    r.body.clear();
    current = target;
    lib->easy_setopt(curl, CURLOPT_URL, current.c_str());
    lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  {
    std::lock_guard lock(g_liveMu);
    g_live.erase(multi);
  }
  lib->multi_cleanup(multi);
  if (aborted) {
    lib->easy_cleanup(curl);
    lib->slist_free_all(headers);
    r.body.clear();
    r.error = kAborted;
    return r;
  }
  if (!refusedHop.empty()) {
    lib->easy_cleanup(curl);
    lib->slist_free_all(headers);
    r.body.clear();
    r.error = options.downloadRule ? "a redirect leads to an address downloads may not use: " + refusedHop
                                   : "a redirect leads to an address that is not http or https";
    return r;
  }
  long status = 0;
  lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  char* type = nullptr;
  if (lib->easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.contentType = type;
  curl_off_t retryAfter = -1;  // libcurl reads both forms, seconds and a date
  if (lib->easy_getinfo(curl, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
    r.retryAfterSeconds = static_cast<double>(retryAfter);
  lib->easy_cleanup(curl);
  lib->slist_free_all(headers);

  if (rc != CURLE_OK) {
    r.result = HttpResult::ConnectionError;
    r.body.clear();
    if (sink.overCap || rc == CURLE_FILESIZE_EXCEEDED) {
      r.error = "the response is larger than " + std::to_string(cap) + " bytes";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      r.error = "timed out";
    } else {
      r.error = errbuf[0] ? errbuf : lib->easy_strerror(rc);
    }
    r.status = 0;
    return r;
  }
  r.status = status;
  if (status >= 200 && status < 300) {
    r.result = HttpResult::Success;
  } else {
    r.result = HttpResult::ProtocolError;
    r.error = "HTTP status " + std::to_string(status);
  }
  return r;
}

}  // namespace

}  // namespace engine
