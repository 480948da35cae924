#pragma once
// The cookie store: one per user, shared by every request of the process and safe to use from any
// thread. Cookies with an expiry date are kept in a file so that they outlive the program
// ($LUXI_COOKIE_FILE, else $XDG_DATA_HOME/luxi/cookies.txt or ~/.local/share/luxi/cookies.txt,
// mode 0600); the file is rewritten whole (temporary file and rename) when they change, at once
// or a moment later, and whatever is still unwritten at exit is written then.
// Session cookies live until the process ends.
//
// Cookies are listed in entries, one per domain and path, named by a source URL
// "Cookie:<user>@<domain><path>" as the system's URL cache names them; deleting an entry removes
// all its cookies, so later requests no longer send them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::web {

struct CookieEntry {
  std::string sourceUrl;
  std::string domain;  // lower case, no leading dot
  std::string path;
  std::vector<std::string> cookies;  // "name=value", in sending order
};

std::vector<CookieEntry> listCookieEntries();
// True when an entry with that source URL existed. Gone from requests at once; the file follows a
// moment later, as after a reply.
bool deleteCookieEntry(const std::string& sourceUrl);

// Points the store at another file and loads it (tests; the cookies held so far are dropped).
void useCookieFile(const std::filesystem::path& file);
std::filesystem::path cookieFile();
// Where the store lives unless told otherwise, read from the environment now; empty when there is
// no home folder to put it in.
std::filesystem::path defaultCookieFile();

namespace cookies {

// The Cookie header value for a request to this absolute URL; empty when no cookie matches.
std::string headerValueFor(const std::string& url);
// Takes one Set-Cookie header value received from `url`. False when it was refused (malformed,
// foreign domain). The file is not written here; see saveIfChanged().
bool store(const std::string& url, std::string_view setCookie);
// Writes the file when the lasting cookies changed since the last write.
void saveIfChanged();
// The same a moment later, on a thread of its own, together with the changes made meanwhile; for
// replies, which must not wait for the file. What is left unwritten at exit is written then.
void saveSoon();

}  // namespace cookies
}  // namespace luxi::web
