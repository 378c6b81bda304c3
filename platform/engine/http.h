#pragma once
// [SECTION] HTTP GET of text and of binary content (pictures), and POST, off the main thread.
//
//   engine::Http::GetText(url, [](const engine::HttpResponse& r) {
//     if (r.ok()) Use(r.body); else engine::Log::Write("download failed: " + r.error);
//   });
//
// The transfer runs on a worker thread (libcurl); the callback always runs later on
// the main thread, at a dispatcher drain, never inside the Get call. Only http and
// https addresses are fetched; every redirect hop is checked again (with downloadRule,
// against the download rule) before it is followed, and a refused hop fails the
// transfer; anything else fails at once with an error. With no network the request fails within the connect
// time-out (usually at once: the name lookup or the connection is refused).
//
// The callback runs even when whoever asked has gone meanwhile: capture handles
// (engine::Ref, ObjectRef), never raw pointers to components.
#include <cstddef>
#include <functional>
#include <string>

namespace engine {

enum class HttpResult {
  Success,          // the server answered with a 2xx status
  ConnectionError,  // no answer: bad address, refused, time-out, body over the size cap
  ProtocolError,    // the server answered with a status outside 2xx (404, 500...)
};

struct HttpResponse {
  HttpResult result = HttpResult::ConnectionError;
  long status = 0;    // HTTP status code; 0 when no answer arrived
  std::string body;   // the bytes received (text, or a picture's encoded bytes)
  std::string error;  // "" on success; otherwise what went wrong, fit for a log line
  std::string contentType;
  double retryAfterSeconds = -1;  // the answer's Retry-After (seconds, or a date), -1 when absent
  bool ok() const { return result == HttpResult::Success; }
};

// Time-outs are capped at Http::kMaxConnectTimeout and Http::kMaxTotalTimeout; NaN,
// zero or a negative value means the shortest (1 ms), never "no time-out".
struct HttpOptions {
  double connectTimeout = 5.0;  // seconds to establish the connection. Usually a few seconds.
  double totalTimeout = 20.0;   // seconds for the whole transfer, redirects included
  size_t maxBytes = 0;          // body cap in bytes; 0 picks the default of the call
  // Downloads of outside content: the address and every redirect hop must pass
  // Http::IsDownloadAllowed (https, or plain http from loopback to loopback). Otherwise a
  // hop need only be http or https.
  bool downloadRule = false;
};

class Http {
 public:
  using Callback = std::function<void(const HttpResponse&)>;
  // Default caps: 1 MiB for text, 16 MiB for binary content.
  static constexpr size_t kTextCap = size_t{1} << 20;
  static constexpr size_t kBinaryCap = size_t{16} << 20;
  // Longest time-outs honoured, in seconds: a longer one is cut to these.
  static constexpr double kMaxConnectTimeout = 30.0;
  static constexpr double kMaxTotalTimeout = 300.0;

  // GET of a text document (JSON, plain text).
  static void GetText(const std::string& url, Callback done, HttpOptions options = {});
  // GET of binary content such as a PNG or JPEG picture (decode it with the image loader).
  static void GetBinary(const std::string& url, Callback done, HttpOptions options = {});

  // POST of `body` with its content type ("application/json"...). The answer is capped
  // like text. Redirects are not followed: a 3xx answer is a ProtocolError. `accept` is
  // the Accept header ("" sends the library's default).
  static void Post(const std::string& url, std::string body, std::string contentType, Callback done,
                   HttpOptions options = {}, std::string accept = {});

  // The transfers themselves, blocking the calling thread. For worker threads and tools,
  // never the main thread. `maxBytes` 0 means the text cap.
  static HttpResponse GetBlocking(const std::string& url, const HttpOptions& options);
  static HttpResponse PostBlocking(const std::string& url, const std::string& body,
                                   const std::string& contentType, const HttpOptions& options);

  // Ends every transfer in flight at once and makes every queued one fail without
  // connecting; their callbacks get a ConnectionError ("aborted..."). Transfers asked
  // for afterwards run normally. Any thread. Leaving the process calls it by itself,
  // so quitting never waits for a slow or silent server.
  static void AbortTransfers();

  // Whether the HTTP library started and speaks http and https.
  static bool Available();
  // True for an absolute http:// or https:// address with a host.
  static bool IsFetchableUrl(const std::string& url);
  // The download rule for outside content: an https address, or plain http to a loopback
  // host (127.0.0.0/8, localhost, [::1], which local test servers use). For a redirect
  // hop, `from` is the address that redirected: plain http is then allowed only from a
  // loopback address to a loopback address.
  static bool IsDownloadAllowed(const std::string& url, const std::string& from = "");
  // The host of an absolute address, lower case, without user info, port or brackets.
  static std::string HostOf(const std::string& url);
  static bool IsLoopbackHost(const std::string& host);
};

}  // namespace engine
