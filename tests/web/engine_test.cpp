// The request engine run directly on an exchange buffer: which record it leaves, and which handles
// are left for the fetch to close.

#include <gtest/gtest.h>

#include "servers.h"
#include "web/internet.h"
#include "web/request_engine.h"

namespace luxi::web {
namespace {

using testing::RawServer;

// A whole reply with a four-byte body and Connection: close, so the engine reads the body to its
// end and the connection is not kept.
const std::string kPage = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage";

void answer(int fd, const std::string&, const std::atomic<bool>&) { testing::sendAll(fd, kPage); }

// Builds the shared buffer the engine reads its request from. The RequestRecord has only the url
// and the method set and is encoded as the buffer's starting content; an empty method is left as
// the record's own default.
std::shared_ptr<ExchangeBuffer> bufferFor(const std::string& url, const std::string& method = "") {
  RequestRecord r;
  r.url = url;
  r.method = method;
  return std::make_shared<ExchangeBuffer>(encodeRequestRecord(r));
}

// Takes the buffer's final bytes and decodes them as a result. A missing take or a failed decode
// is reported through EXPECT, and an empty ResultRecord is returned so the test can go on.
ResultRecord lastRecord(ExchangeBuffer& buffer) {
  const auto bytes = buffer.take();
  EXPECT_TRUE(bytes);
  const auto record = bytes ? decodeResultRecord(*bytes) : std::nullopt;
  EXPECT_TRUE(record);
  return record.value_or(ResultRecord{});
}

// Each of the three handles the record lists must close. This is how the tests check that the
// record named exactly the handles the engine left open.
void closeListed(const ResultRecord& r) {
  for (inet::Handle h : {r.requestHandle, r.connectionHandle, r.internetHandle}) EXPECT_TRUE(inet::internetCloseHandle(h));
}

// read gives back the request as built. Each write replaces the one before until take hands over
// the last one; any write after that is refused.
TEST(ExchangeBuffer, RefusesWritesOnceTaken) {
  ExchangeBuffer buffer("request");
  EXPECT_EQ(buffer.read(), "request");
  EXPECT_TRUE(buffer.write("first"));
  EXPECT_TRUE(buffer.write("second"));
  EXPECT_EQ(buffer.take(), "second");
  EXPECT_FALSE(buffer.write("late"));

  ExchangeBuffer untouched("request");
  EXPECT_EQ(untouched.take(), std::nullopt);  // the request record is never read back as a result
}

// A null buffer, a record marked invalid and bytes that do not decode all leave no result. The
// invalid record's buffer still reads back its request unchanged.
TEST(RunRequest, NothingHappensWithoutAValidRequest) {
  runRequest(nullptr);
  RequestRecord r;
  r.valid = 0;
  r.url = "http://127.0.0.1:1/";
  auto buffer = std::make_shared<ExchangeBuffer>(encodeRequestRecord(r));
  runRequest(buffer);
  EXPECT_EQ(buffer->read(), encodeRequestRecord(r));
  EXPECT_EQ(buffer->take(), std::nullopt);

  auto garbage = std::make_shared<ExchangeBuffer>("\x01\x00");
  runRequest(garbage);
  EXPECT_EQ(garbage->take(), std::nullopt);
}

// Port 99999 is out of range and the other address has no host. Both runs leave a record equal to
// the default ResultRecord, compared by its encoding, and no handle stays open.
TEST(RunRequest, FailedConnectLeavesTheStartingRecordAndNoHandles) {
  const auto before = inet::openHandleCount();
  for (const char* url : {"http://127.0.0.1:99999/", "http:///nohost"}) {
    SCOPED_TRACE(url);
    auto buffer = bufferFor(url);
    runRequest(buffer);
    EXPECT_EQ(encodeResultRecord(lastRecord(*buffer)), encodeResultRecord({}));
    EXPECT_EQ(inet::openHandleCount(), before);
  }
}

// With PUT, the three handles are open and listed in a record that is not ok, while the server
// sees no connection at all.
TEST(RunRequest, UnknownMethodSendsNothingAndLeavesTheProvisionalRecord) {
  RawServer server(answer);
  const auto before = inet::openHandleCount();
  auto buffer = bufferFor(server.url("/x"), "PUT");
  runRequest(buffer);
  const ResultRecord r = lastRecord(*buffer);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.empty());
  EXPECT_NE(r.requestHandle, 0u);
  EXPECT_NE(r.connectionHandle, 0u);
  EXPECT_NE(r.internetHandle, 0u);
  EXPECT_EQ(inet::openHandleCount(), before + 3);
  closeListed(r);
  EXPECT_EQ(inet::openHandleCount(), before);
  EXPECT_EQ(server.connections(), 0);
}

// A successful run leaves its three handles open for the caller to close; no headers come back
// because the request did not ask for them.
TEST(RunRequest, FinalRecordListsTheHandlesForTheFetchToClose) {
  RawServer server(answer);
  const auto before = inet::openHandleCount();
  auto buffer = bufferFor(server.url("/x"));
  runRequest(buffer);
  const ResultRecord r = lastRecord(*buffer);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "page");
  EXPECT_TRUE(r.headers.empty());  // not wanted
  EXPECT_EQ(inet::openHandleCount(), before + 3);
  closeListed(r);
  EXPECT_EQ(inet::openHandleCount(), before);
}

// The buffer is taken before the run, so the engine has nowhere to report. It closes what it
// opened, and the server counts no connection.
TEST(RunRequest, ClosesItsOwnHandlesWhenTheBufferWasTakenMeanwhile) {
  RawServer server(answer);
  const auto before = inet::openHandleCount();
  auto buffer = bufferFor(server.url("/x"));
  buffer->take();
  runRequest(buffer);
  EXPECT_EQ(inet::openHandleCount(), before);
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace luxi::web
