#include "toolkit/desktop_notice.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include "notice_bus.h"

namespace tp::platform::qt {
namespace {

using testing::NoticeStandIn;
using testing::PrivateBus;

// A body holds the site's words: a service that reads markup gets them
// escaped, one that does not gets them as they are; either way the desktop
// shows the text itself.
TEST(DesktopNotice, TheBodyIsTextWhateverTheServiceReads) {
  PrivateBus bus;
  // The session bus this process connects to at its first use.
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
  const std::string body = "every application failed: X: <b>now</b> & <a href=\"http://x\">here</a>";
  const struct {
    bool markup;
    std::string received;
  } cases[] = {
      {false, body},
      {true, "every application failed: X: &lt;b&gt;now&lt;/b&gt; &amp; &lt;a href=&quot;http://x&quot;&gt;here&lt;/a&gt;"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.markup);
    NoticeStandIn service(bus, NoticeStandIn::Silent::never, k.markup);
    const auto id = show_desktop_notice({"trialpilot-run", "org.test.App", "A <b>summary</b>", body, 2, 7},
                                        std::chrono::seconds(5));
    // The service's own number for it, as it answered.
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, 1u);
    const auto calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][QStringLiteral("replaces_id")].toInt(), 7);
    EXPECT_EQ(calls[0][QStringLiteral("body")].toString().toStdString(), k.received);
    // The summary is plain text to every service.
    EXPECT_EQ(calls[0][QStringLiteral("summary")].toString().toStdString(), "A <b>summary</b>");
  }
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace tp::platform::qt
