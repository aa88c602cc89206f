#include "toolkit/browser_session.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "toolkit/browser_cookies.h"

namespace tp::platform::qt {

namespace {

// The browser's refusal as the end of "the certificate of HOST …".
QString refusal_words(QWebEngineCertificateError::Type type) {
  switch (type) {
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
      return QStringLiteral("is another host's");
    case QWebEngineCertificateError::CertificateDateInvalid:
      return QStringLiteral("has expired or is not yet valid");
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
      return QStringLiteral("is from an unknown authority (a company's own authority can be added with ca_file)");
    case QWebEngineCertificateError::CertificateRevoked:
      return QStringLiteral("has been revoked");
    default:
      return QStringLiteral("could not be verified");
  }
}

}  // namespace

QString chain_problem(const QList<QSslCertificate>& chain, const QString& host, const QList<QSslCertificate>& own) {
  if (chain.isEmpty()) return QStringLiteral("no certificate came");
  // QSslCertificate::verify reads the default configuration's authorities.
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  const QList<QSslCertificate> before = configuration.caCertificates();
  configuration.addCaCertificates(own);
  QSslConfiguration::setDefaultConfiguration(configuration);
  const QList<QSslError> errors = QSslCertificate::verify(chain, host);
  configuration.setCaCertificates(before);
  QSslConfiguration::setDefaultConfiguration(configuration);
  return errors.isEmpty() ? QString() : errors.front().errorString();
}

BrowserSession::BrowserSession(BrowserCookies& store, const QString& ca_file, QObject* parent)
    : QObject(parent), store_(store), profile_(new QWebEngineProfile(this)) {
  if (!ca_file.isEmpty()) own_authorities_ = QSslCertificate::fromPath(ca_file, QSsl::Pem);
  // Off the record: our store is the one that persists, not Chromium's.
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  QWebEngineCookieStore* cookies = profile_->cookieStore();
  for (const QNetworkCookie& cookie : store_.all()) {
    QString host = cookie.domain();
    if (host.startsWith(u'.')) host.remove(0, 1);
    const QUrl origin(QStringLiteral("%1://%2/").arg(cookie.isSecure() ? "https" : "http", host));
    cookies->setCookie(cookie, origin);
  }
  connect(cookies, &QWebEngineCookieStore::cookieAdded, this,
          [this](const QNetworkCookie& cookie) { store_.insert(cookie); });
  connect(cookies, &QWebEngineCookieStore::cookieRemoved, this,
          [this](const QNetworkCookie& cookie) { store_.remove(cookie); });
}

BrowserSession::~BrowserSession() = default;

QWebEngineView* BrowserSession::create_view(QWidget* parent) {
  auto* view = new QWebEngineView(parent);
  auto* page = new QWebEnginePage(profile_, view);
  connect(page, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
    const QUrl& url = error.url();
    const QString host = url.port() == -1 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
    if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && !own_authorities_.isEmpty() &&
        chain_problem(error.certificateChain(), url.host(), own_authorities_).isEmpty()) {
      error.acceptCertificate();
      return;
    }
    error.rejectCertificate();
    emit certificate_refused(QStringLiteral("the certificate of %1 %2; nothing was sent to it")
                                 .arg(host, refusal_words(error.type())));
  });
  view->setPage(page);
  return view;
}

}  // namespace tp::platform::qt
