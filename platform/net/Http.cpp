/*
 * Runs every request on a TCurl of its own, so no connection or option carries over between calls.
 * Get and Post set their options first; Run then performs the transfer and fills the response.
 */
#include "platform/net/Http.h"

#include <curl/curl.h>

#include "platform/net/Curl.h"

namespace {

THttpResponse Run(TCurl& c, const std::string& url) {
  THttpResponse r;
  c.SetProtocols("http,https");
  c.SetUrl(url);
  c.ReceiveInto(r.Body);
  c.Perform();
  r.Status = c.ResponseCode();
  // After redirects Replies holds the headers of each response; the last match is the final one.
  for (const std::string& line : c.Replies)
    if (line.compare(0, 5, "HTTP/") == 0) r.StatusLine = line;
  return r;
}

}  // namespace

THttpResponse THttpClient::Get(const std::string& url) {
  TCurl c;
  curl_easy_setopt(c.Handle(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.Handle(), CURLOPT_MAXREDIRS, 5L);
  return Run(c, url);
}

THttpResponse THttpClient::Post(const std::string& url, const std::string& body,
                                const std::vector<std::string>& headers) {
  // No redirects are followed here: a 3xx answer is returned as the response.
  TCurl c;
  TCurlList list;
  for (const std::string& h : headers) {
    if (h.find_first_of("\r\n") != std::string::npos)
      throw ENetError("An HTTP header contains a line break");
    list.Add(h);
  }
  // Without this libcurl waits for "100 Continue" before sending the body.
  list.Add("Expect:");
  curl_easy_setopt(c.Handle(), CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c.Handle(), CURLOPT_POST, 1L);
  // libcurl does not copy the body, so it must live until Run returns.
  curl_easy_setopt(c.Handle(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c.Handle(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  return Run(c, url);
}
