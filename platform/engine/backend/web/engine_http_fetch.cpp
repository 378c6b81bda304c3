// engine::Http in the browser: emscripten's fetch (XMLHttpRequest underneath) in place of
// libcurl. Nothing blocks: the transfer runs in the browser and its result reaches the
// caller's callback through the main-thread dispatcher, at a drain, as natively.
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>

#include "platform/engine/dispatcher.h"
#include "platform/engine/http.h"

namespace engine {
namespace {

struct Transfer {
  Http::Callback done;
  size_t cap = 0;
  bool delivered = false;
  // Set before emscripten_fetch_close, which calls onerror again for a transfer still in
  // flight: that call must do nothing.
  bool closing = false;
  // A POST's body and headers must outlive the call: the browser reads them later.
  std::string body, contentType, accept;
  const char* headers[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

// Transfers in flight, for AbortTransfers. Main thread only (the web build has no other).
std::unordered_set<emscripten_fetch_t*>& InFlight() {
  static std::unordered_set<emscripten_fetch_t*> live;
  return live;
}

void Deliver(Transfer* t, HttpResponse r) {
  if (t->delivered) return;
  t->delivered = true;
  MainThread::Post([done = std::move(t->done), r = std::move(r)] {
    if (done) done(r);
  });
}

void Finish(emscripten_fetch_t* f, Transfer* t, HttpResponse r) {
  Deliver(t, std::move(r));
  InFlight().erase(f);
  t->closing = true;
  emscripten_fetch_close(f);
  delete t;
}

// The value of the response header `name` ("content-type:", lower case with its colon).
std::string Header(emscripten_fetch_t* f, const char* name) {
  size_t n = emscripten_fetch_get_response_headers_length(f);
  if (n == 0) return "";
  std::string raw(n + 1, '\0');
  emscripten_fetch_get_response_headers(f, raw.data(), raw.size());
  // Lines of "name: value\r\n"; header names are case-insensitive.
  const size_t len = std::strlen(name);
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t end = raw.find('\n', pos);
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > len && strncasecmp(line.c_str(), name, len) == 0) {
      std::string v = line.substr(len);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\0')) v.pop_back();
      return v;
    }
  }
  return "";
}

std::string ContentType(emscripten_fetch_t* f) {
  return Header(f, "content-type:");
}

// Retry-After in seconds (the browser shows it only when the server exposes it to the
// page; the date form is not read here). -1 when absent.
double RetryAfter(emscripten_fetch_t* f) {
  std::string v = Header(f, "retry-after:");
  if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stod(v);
}

void OnSuccess(emscripten_fetch_t* f) {
  auto* t = static_cast<Transfer*>(f->userData);
  if (t->closing) return;
  HttpResponse r;
  r.status = f->status;
  if (static_cast<size_t>(f->numBytes) > t->cap) {
    r.error = "the response is larger than " + std::to_string(t->cap) + " bytes";
    r.status = 0;
  } else if (f->status >= 200 && f->status < 300) {
    r.result = HttpResult::Success;
    r.body.assign(f->data, static_cast<size_t>(f->numBytes));
    r.contentType = ContentType(f);
  } else {
    r.result = HttpResult::ProtocolError;
    r.error = "HTTP status " + std::to_string(f->status);
    r.contentType = ContentType(f);
    r.retryAfterSeconds = RetryAfter(f);
  }
  Finish(f, t, std::move(r));
}

void OnError(emscripten_fetch_t* f) {
  auto* t = static_cast<Transfer*>(f->userData);
  if (t->closing) return;
  HttpResponse r;
  if (f->status >= 400) {
    // fetch reports an answered request with an error status here too.
    r.result = HttpResult::ProtocolError;
    r.status = f->status;
    r.error = "HTTP status " + std::to_string(f->status);
    r.retryAfterSeconds = RetryAfter(f);
  } else {
    r.error = f->status == 0 ? "no answer (refused, offline, blocked or timed out)"
                             : "transfer failed: " + std::string(f->statusText);
  }
  Finish(f, t, std::move(r));
}

void OnProgress(emscripten_fetch_t* f) {
  auto* t = static_cast<Transfer*>(f->userData);
  if (t->closing) return;
  // Stop a body over the cap as soon as its announced or received size says so.
  if ((f->totalBytes > 0 && static_cast<size_t>(f->totalBytes) > t->cap) ||
      static_cast<size_t>(f->dataOffset + f->numBytes) > t->cap) {
    HttpResponse r;
    r.error = "the response is larger than " + std::to_string(t->cap) + " bytes";
    Deliver(t, std::move(r));
  }
}

struct Upload {
  std::string body, contentType, accept;
};

void Start(const std::string& url, Http::Callback done, HttpOptions options, size_t defaultCap,
           Upload* upload = nullptr) {
  if (!Http::IsFetchableUrl(url)) {
    HttpResponse r;
    r.error = url.empty() ? "no address given" : "only http and https addresses are fetched";
    MainThread::Post([done = std::move(done), r = std::move(r)] {
      if (done) done(r);
    });
    return;
  }
  if (upload && upload->contentType.find_first_of("\r\n") != std::string::npos) {
    HttpResponse r;
    r.error = "the content type must be one line";
    MainThread::Post([done = std::move(done), r = std::move(r)] {
      if (done) done(r);
    });
    return;
  }
  auto* t = new Transfer();
  t->done = std::move(done);
  t->cap = options.maxBytes ? options.maxBytes : defaultCap;
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, upload ? "POST" : "GET");
  if (upload) {
    // The browser follows redirects itself; a POST's answer is whatever the last hop said.
    t->body = std::move(upload->body);
    t->contentType = std::move(upload->contentType);
    t->accept = std::move(upload->accept);
    t->headers[0] = "Content-Type";
    t->headers[1] = t->contentType.c_str();
    if (!t->accept.empty()) {
      t->headers[2] = "Accept";
      t->headers[3] = t->accept.c_str();
    }
    attr.requestHeaders = t->headers;
    attr.requestData = t->body.data();
    attr.requestDataSize = t->body.size();
  }
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  // The browser sets its own connect time-out; the whole transfer gets ours.
  const double total = std::clamp(options.totalTimeout, 0.001, Http::kMaxTotalTimeout);
  attr.timeoutMSecs = static_cast<unsigned long>(total * 1000.0);
  attr.userData = t;
  attr.onsuccess = OnSuccess;
  attr.onerror = OnError;
  attr.onprogress = OnProgress;
  if (emscripten_fetch_t* f = emscripten_fetch(&attr, url.c_str())) InFlight().insert(f);
}

}  // namespace

void Http::AbortTransfers() {
  auto live = std::move(InFlight());
  InFlight().clear();
  for (emscripten_fetch_t* f : live) {
    auto* t = static_cast<Transfer*>(f->userData);
    HttpResponse r;
    r.error = "aborted: the game is closing";
    Deliver(t, std::move(r));
    t->closing = true;
    emscripten_fetch_close(f);  // cancels the request
    delete t;
  }
}

bool Http::Available() {
  return true;  // the browser always speaks http and https
}

void Http::GetText(const std::string& url, Callback done, HttpOptions options) {
  Start(url, std::move(done), options, kTextCap);
}

void Http::GetBinary(const std::string& url, Callback done, HttpOptions options) {
  Start(url, std::move(done), options, kBinaryCap);
}

void Http::Post(const std::string& url, std::string body, std::string contentType, Callback done,
                HttpOptions options, std::string accept) {
  Upload upload{std::move(body), std::move(contentType), std::move(accept)};
  Start(url, std::move(done), options, kTextCap, &upload);
}

HttpResponse Http::PostBlocking(const std::string& url, const std::string&, const std::string&,
                                const HttpOptions& options) {
  return GetBlocking(url, options);
}

HttpResponse Http::GetBlocking(const std::string& url, const HttpOptions&) {
  // A blocking transfer would freeze the page: the browser has no such call on its main
  // thread, and the web build has no other thread.
  HttpResponse r;
  r.error = IsFetchableUrl(url)
                ? "blocking transfers are not available in the browser"
                : (url.empty() ? "no address given" : "only http and https addresses are fetched");
  return r;
}

}  // namespace engine
