// The request log's framing as the simulator writes it and as the test
// library reads it back, with and without the mark of a TLS request.
#include "trialsim/request_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "testing/sim_process.h"

namespace trialsim {
namespace {

using testing::parse_request_log;

TEST(RequestLog, MarksTlsEntriesAndFramesPlainOnesAsBefore) {
  RequestLog log;
  const std::string binary("a\0b\r\n\n", 6);
  log.append(7, false, "GET / HTTP/1.1\r\n\r\n");
  log.append(8, true, binary);
  log.append(8, true, "");
  const std::string text = log.dump();
  EXPECT_TRUE(std::regex_match(text, std::regex("#1 t=[0-9]+ conn=7 bytes=18\nGET / HTTP/1.1\r\n\r\n\n"
                                                "#2 t=[0-9]+ conn=8 tls=1 bytes=6\na\\x00b\r\n\n\n"
                                                "#3 t=[0-9]+ conn=8 tls=1 bytes=0\n\n")))
      << text;

  auto parsed = parse_request_log(text);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_FALSE(parsed[0].tls);
  EXPECT_EQ(parsed[0].conn, 7);
  EXPECT_TRUE(parsed[1].tls);
  EXPECT_EQ(parsed[1].raw, binary);
  EXPECT_EQ(parsed[1].seq, 2);
  EXPECT_TRUE(parsed[2].tls);
  EXPECT_TRUE(parsed[2].raw.empty());
  EXPECT_EQ(parse_request_log(log.dump(2)).size(), 1u);
}

TEST(ParseRequestLog, ReadsBothFrames) {
  struct Case {
    std::string text;
    std::vector<bool> tls;
    std::vector<std::string> raw;
  } cases[] = {
      {"", {}, {}},
      {"#1 t=0 conn=1 bytes=0\n\n", {false}, {""}},
      {"#2 t=5 conn=3 tls=1 bytes=3\nabc\n", {true}, {"abc"}},
      {"#1 t=0 conn=1 bytes=3\na\nb\n#2 t=9 conn=2 tls=1 bytes=1\n#\n", {false, true}, {"a\nb", "#"}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_request_log(c.text);
    ASSERT_EQ(parsed.size(), c.tls.size()) << c.text;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].tls, c.tls[i]) << c.text;
      EXPECT_EQ(parsed[i].raw, c.raw[i]) << c.text;
    }
  }
}

TEST(ParseRequestLog, RefusesWhatIsNotSuchALog) {
  const char* cases[] = {
      "#1 t=0 conn=1 tls=2 bytes=0\n\n",
      "#1 t=0 conn=1 bytes=0 tls=1\n\n",
      "#1 t=0 tls=1 conn=1 bytes=0\n\n",
      "#1 t=0 conn=1 tls=1  bytes=0\n\n",
      "#1 t=0 conn=1 tls=1\n\n",
      "#1 t=0 conn=1 bytes=5\nabc\n",
      "#1 t=0 conn=1 bytes=3\nabcX",
      "#1 t=0 conn=1 bytes=0",
      "1 t=0 conn=1 bytes=0\n\n",
      "#1 t=0 conn=1 bytes=\n\n",
      "#1 t=0 conn=1 bytes=0 extra\n\n",
      "#1 t=-1 conn=1 bytes=0\n\n",
      "#1 t=0 conn=1 bytes=99999999999999999999999\n\n",
      "#1 t=0 conn=1 bytes=0\n\ntrailing",
  };
  for (const char* text : cases) {
    EXPECT_THROW(parse_request_log(text), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace trialsim
