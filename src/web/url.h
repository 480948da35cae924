#pragma once
// One parsed web address, read the way libcurl reads it (its URL API), so that the address rule,
// the request engine, the cookie store, the marketplace's setting and the internet layer see the
// same host, port and path as the connection that follows: numeric forms such as "0x7f000001" or
// "2130706433" come out as the dotted address they mean, an IPv6 host without its brackets, user
// information apart from the host.

#include <optional>
#include <string>
#include <string_view>

namespace luxi::web {

class Url {
 public:
  // An absolute address, or `text` taken relative to `base` when one is given. Spaces are escaped
  // rather than refused, and the path is kept as written. Any scheme parses; nothing when the text
  // is no address.
  static std::optional<Url> parse(std::string_view text, const Url* base = nullptr);

  const std::string& text() const { return text_; }      // the whole address, normalised
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // lower case, IPv6 without brackets; may be empty
  long port() const { return port_; }                    // the scheme's own when none is written; 0 when unknown
  const std::string& path() const { return path_; }      // "/" when none is written; no query
  // What a request asks the host for: the path and, after "?", the query.
  std::string target() const { return query_.empty() ? path_ : path_ + "?" + query_; }
  // The host as an address writes it: an IPv6 address in brackets.
  std::string addressHost() const {
    return host_.find(':') == std::string::npos ? host_ : "[" + host_ + "]";
  }
  // An http or https address with a host.
  bool isWeb() const { return (scheme_ == "http" || scheme_ == "https") && !host_.empty(); }

 private:
  // libcurl's own reading of `text`, which contains no zero byte; parse() keeps its recent answers.
  static std::optional<Url> parseAfresh(std::string_view text, const Url* base);

  std::string text_, scheme_, host_, path_, query_;
  long port_ = 0;
};

}  // namespace luxi::web
