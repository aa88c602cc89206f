// Refused certificates, told to the windows: the transport reports them on
// the thread of the request, a window shows them in its status bar.
#pragma once

#include <QObject>
#include <QString>

namespace tp::shell {

class TrustNotices final : public QObject {
  Q_OBJECT
 signals:
  void refused(const QString& why);
};

// Lives as long as the process, so a request ending after its window is
// gone still has somewhere to tell.
TrustNotices& trust_notices();

// Makes the transport tell trust_notices() of every refused certificate.
void install_trust_notices();

// How long the status bar shows a refusal.
inline constexpr int trust_notice_ms = 30'000;

}  // namespace tp::shell
