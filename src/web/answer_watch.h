#pragma once
// Whether the marketplace answers at all. The page fetcher notes every request it makes; a run asks
// how long no request has found anyone there, so that a dead server or a lost network ends the run
// in seconds with a word that says so, instead of every item failing its tries one by one.

#include <chrono>

namespace luxi::web::answers {

// No request found a connection for this long, across every thread: nothing answers.
inline constexpr std::chrono::seconds kNothingAnswers{10};

// From the page fetcher, once a request has ended: `answered` when a reply began (an error page or a
// cut reply too). A request that timed out is not noted: a server that hangs took the connection.
void note(bool answered);
// How long every request has found no connection: from the first such request after the last one
// that was answered (or after forget()), until now; zero while the last noted request was answered.
std::chrono::milliseconds silentFor();
bool nothingAnswers();  // silentFor() has reached kNothingAnswers
// A new run starts from here: what earlier requests found does not count.
void forget();

}  // namespace luxi::web::answers
