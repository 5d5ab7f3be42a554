#pragma once
// HTTP client (http and https, certificates verified) for the web-service
// call: GET, and POST with headers. A response with an error status is a
// response, not a failure: a SOAP fault arrives with status 500. A reply
// larger than NetLimits().MaxReplyBytes is refused with ENetError.

#include <string>
#include <vector>

struct THttpResponse {
  long Status = 0;
  // "HTTP/1.1 200 OK": the status line of the final response.
  std::string StatusLine;
  std::string Body;
};

class THttpClient {
 public:
  THttpResponse Get(const std::string& url);
  // headers: complete lines, "Name: value".
  THttpResponse Post(const std::string& url, const std::string& body,
                     const std::vector<std::string>& headers);
};
