#pragma once
// A plain HTTP client for the market tests: one GET over loopback, with a read limit.

#include <httplib.h>

#include <string>

namespace luxi::market::testing {

struct Fetched {
  bool answered = false;  // a complete reply arrived
  int status = 0;
  std::string body;
  std::string contentType;
  std::size_t cookiesSet = 0;  // Set-Cookie headers of the reply
};

// GETs `target` ("/path?query", or a whole "http://host:port/path?query" address, whose host part
// is dropped) from 127.0.0.1:port.
inline Fetched fetch(int port, std::string target, const httplib::Headers& headers = {},
                     int readTimeoutMs = 5000) {
  if (target.rfind("http://", 0) == 0) {
    const auto slash = target.find('/', 7);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  httplib::Client client("127.0.0.1", port);
  client.set_url_encode(false);
  client.set_connection_timeout(2);
  client.set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
  Fetched f;
  if (auto res = client.Get(target, headers)) {
    f.answered = true;
    f.status = res->status;
    f.body = res->body;
    f.contentType = res->get_header_value("Content-Type");
    f.cookiesSet = res->get_header_value_count("Set-Cookie");
  }
  return f;
}

}  // namespace luxi::market::testing
