// Feed downloads over HTTP(S) with libcurl's easy interface. A download blocks its caller: run
// it on a worker thread. It sends the fixed user agent and Accept header, no cookies, never
// uses a proxy, speaks http and https only, follows at most 5 redirects (an https download
// never continues over plain http), verifies TLS peers, and keeps within its time and size
// limits.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace feedhttp {

inline constexpr const char* UserAgent = "Mozilla/3.0 (compatible; HTTP Library)";
inline constexpr const char* Accept = "text/html, */*";

struct TFetchOptions {
  long ConnectTimeoutMs = 15000;
  long TotalTimeoutMs = 60000;
  std::size_t MaxBytes = 10u * 1024u * 1024u;
  long MaxRedirects = 5;
};

struct TFetchResult {
  bool Ok = false;
  std::string Body;   // the document, when Ok
  std::string Error;  // what went wrong, when not Ok
};

// Prepares libcurl for use from several threads; call once on the main thread before the first
// download (HttpGet calls it too, for callers that did not).
void GlobalInit();

// GETs Url into memory. Abort, when given, ends the download early once it turns true.
TFetchResult HttpGet(const std::string& Url, const TFetchOptions& Options = {},
                     const std::atomic<bool>* Abort = nullptr);

}  // namespace feedhttp
