#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace tp::platform::qt {

class BrowserCookies;

// The embedded browser's profile, tied to a cookie store: the store's
// cookies are in the browser when it starts, and every cookie the pages set
// or remove (HttpOnly ones included) goes to the store at once.
//
// Certificates are the browser's to verify, against the system's trust.
// One it refuses only for its authority is taken when it verifies, host
// name and dates included, against the member's own authorities
// (`ca_file`, a PEM file; empty for none); every other refusal stands and
// is told through certificate_refused.
class BrowserSession final : public QObject {
  Q_OBJECT
 public:
  explicit BrowserSession(BrowserCookies& store, const QString& ca_file = {}, QObject* parent = nullptr);
  ~BrowserSession() override;

  QWebEngineView* create_view(QWidget* parent);

 signals:
  // Why a host's certificate was refused, in words for the member.
  void certificate_refused(const QString& why);

 private:
  BrowserCookies& store_;
  QWebEngineProfile* profile_;
  QList<QSslCertificate> own_authorities_;
};

// The chain verified for `host` against the system's authorities and `own`:
// empty when it passes, else why not.
QString chain_problem(const QList<QSslCertificate>& chain, const QString& host,
                      const QList<QSslCertificate>& own);

}  // namespace tp::platform::qt
