/*
 * Fetches a feed over HTTP or HTTPS with libcurl into memory, with a size limit, timeouts and a
 * cancel flag. Each call builds one TTransfer that the write and progress callbacks share.
 * GlobalInit runs before any handle is made. Only success sets Ok and Body; every failure leaves a
 * readable Error.
 */
#include "rss/feedhttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/rtl.h"

namespace feedhttp {

namespace {

struct TTransfer {
  std::string Body;
  std::size_t MaxBytes = 0;
  bool TooLarge = false;
  // May be null; then the transfer is never cancelled.
  const std::atomic<bool>* Abort = nullptr;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const std::size_t n = size * count;
  // The check comes before appending: with MaxBytes 1048576 and 1048000 bytes held, a 1000-byte
  // chunk is refused whole.
  if (t->Body.size() + n > t->MaxBytes) {
    t->TooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t->Body.append(data, n);
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<TTransfer*>(user);
  // A non-zero answer makes libcurl stop with CURLE_ABORTED_BY_CALLBACK at its next progress call.
  return t->Abort && t->Abort->load() ? 1 : 0;
}

struct TCurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool StartsWithNoCase(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && rtl::SameText(s.substr(0, head.size()), head);
}

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  // call_once runs the initialisation once even when first calls come from several threads at the
  // same moment.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TFetchResult HttpGet(const std::string& Url, const TFetchOptions& Options, const std::atomic<bool>* Abort) {
  GlobalInit();
  TFetchResult r;
  const bool https = StartsWithNoCase(Url, "https://");
  if (!https && !StartsWithNoCase(Url, "http://")) {
    r.Error = "Only http and https addresses can be read";
    return r;
  }
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) {
    r.Error = "The HTTP library could not be started";
    return r;
  }
  TTransfer t;
  t.MaxBytes = Options.MaxBytes;
  t.Abort = Abort;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, TListFree> headers(
      curl_slist_append(nullptr, (std::string("Accept: ") + Accept).c_str()));
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A fetch that starts on https may be redirected only to https; one that starts on http may go
  // to either.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, Options.MaxRedirects);
  curl_easy_setopt(c, CURLOPT_USERAGENT, UserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // An empty proxy name switches proxies off, whatever the environment says.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Options.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, Options.TotalTimeoutMs);
  // Rejects a body early when the server announces its size; WriteBody enforces the limit as the
  // bytes arrive.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Options.MaxBytes));
  // HTTP statuses of 400 and above become errors, so an error page is never returned as a feed.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl calls the progress callback only while this is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    r.Ok = true;
    r.Body = std::move(t.Body);
    return r;
  }
  // Whole megabytes by integer division: a limit of 5242880 bytes reads "5 MB".
  if (t.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    r.Error = "The feed is larger than " + std::to_string(Options.MaxBytes / (1024 * 1024)) + " MB";
  else if (rc == CURLE_ABORTED_BY_CALLBACK) r.Error = "The download was cancelled";
  else r.Error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  return r;
}

}  // namespace feedhttp
