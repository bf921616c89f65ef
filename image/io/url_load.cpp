// Loading a picture from an http address: one download per call with Qt
// Network, in an event loop of its own (so it runs on a job's thread too),
// bounded in size and in silence, then a stream load with format detection.
#include "image/io/url_load.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <cctype>
#include <charconv>

#include "image/io/dorozuv_io.h"
#include "image/io/job_end.h"
#include "platform/base/stream.h"

namespace {

// A redirect chain longer than this ends the download.
constexpr int kMaxRedirects = 10;
// How often the download looks at the abort flag another thread may set: a
// cancel is seen within a twentieth of a second, at almost no cost.
constexpr int kCancelCheckMs = 50;

// "host:port" into its parts; a port that is no number gives Default.
bool SplitHostPort(const std::string& text, std::string& host, int& port, int defaultPort, std::string& reason) {
  const size_t colon = text.find(':');
  host = text.substr(0, colon);
  port = defaultPort;
  if (colon != std::string::npos) {
    const std::string p = text.substr(colon + 1);
    long long value = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    if (ec == std::errc() && end == p.data() + p.size() && !p.empty()) {
      if (value < 1 || value > 65535) {
        reason = "port " + p + " is outside 1 to 65535";
        return false;
      }
      port = static_cast<int>(value);
    } else if (ec == std::errc::result_out_of_range) {
      reason = "port " + p + " is outside 1 to 65535";
      return false;
    }
  }
  if (host.empty()) {
    reason = "the address names no host";
    return false;
  }
  return true;
}

}  // namespace

bool IESplitHTTPAddress(const std::string& Address, TIEHTTPAddress& Parts, std::string& Reason) {
  std::string scheme = Address.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http://") {
    Reason = "not an http:// address";
    return false;
  }
  const std::string rest = Address.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    Reason = "the address has no path after the host";
    return false;
  }
  Parts.Path = rest.substr(slash);
  return SplitHostPort(rest.substr(0, slash), Parts.Host, Parts.Port, 80, Reason);
}

void TDorozUvIO::LoadFromURL(const std::string& Address) {
  if (QueueJob(iejAddress, [this, Address] { LoadFromURL(Address); })) return;
  JobEnd end(*this);
  AbortFlag = false;
  TFilterProgress progress = MakeProgress();
  TIEHTTPAddress parts;
  std::string reason;
  if (!IESplitHTTPAddress(Address, parts, reason)) {
    progress.Refuse(reason);
    return;
  }
  QUrl url;
  url.setScheme("http");
  url.setHost(QString::fromStdString(parts.Host));
  url.setPort(parts.Port);
  url.setPath(QString::fromStdString(parts.Path.substr(0, parts.Path.find('?'))), QUrl::TolerantMode);
  if (const size_t q = parts.Path.find('?'); q != std::string::npos)
    url.setQuery(QString::fromStdString(parts.Path.substr(q + 1)));
  if (!url.isValid() || url.host().isEmpty()) {
    progress.Refuse("not a usable address: " + Address);
    return;
  }

  if (QCoreApplication::instance() == nullptr) {
    progress.Refuse("web loads need the application object");  // no event loop without it
    return;
  }
  QNetworkAccessManager manager;
  manager.setCache(nullptr);
  if (!ProxyAddress.empty()) {
    std::string proxyHost;
    int proxyPort = 0;
    if (!SplitHostPort(ProxyAddress, proxyHost, proxyPort, 80, reason)) {
      progress.Refuse("proxy: " + reason);
      return;
    }
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(proxyHost),
                                   static_cast<quint16>(proxyPort), QString::fromStdString(ProxyUser),
                                   QString::fromStdString(ProxyPassword)));
  } else {
    manager.setProxy(QNetworkProxy::NoProxy);
  }

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Mozilla/4.*");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);

  QEventLoop loop;
  QNetworkReply* reply = manager.get(request);
  QByteArray body;
  std::string failure;
  QTimer silence;
  silence.setSingleShot(true);
  silence.setInterval(URLStallTimeout);
  const auto stop = [&](const std::string& why) {
    if (failure.empty()) failure = why;
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    silence.start();
    const QByteArray chunk = reply->readAll();
    if (body.size() + chunk.size() > URLMaxBytes) {
      stop("the body is larger than " + std::to_string(URLMaxBytes) + " bytes");
      return;
    }
    body.append(chunk);
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { silence.start(); });
  QObject::connect(&silence, &QTimer::timeout, &loop,
                   [&] { stop("the server sent nothing for " + std::to_string(URLStallTimeout) + " ms"); });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [&] { stop("secure connection refused"); });
  QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, &loop,
                   [&](const QNetworkProxy&, QAuthenticator*) {
                     // Only reached when the proxy refused the user and password given.
                     stop("the proxy refused the user name and password");
                   });
  // A loop that only runs when the abort flag is set from outside: a caller
  // may cancel the download.
  QTimer cancelWatch;
  cancelWatch.setInterval(kCancelCheckMs);
  QObject::connect(&cancelWatch, &QTimer::timeout, &loop, [&] {
    if (AbortFlag.load()) stop("cancelled");
  });
  silence.start();
  cancelWatch.start();
  if (!reply->isFinished()) loop.exec();
  silence.stop();
  cancelWatch.stop();

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (failure.empty() && reply->error() != QNetworkReply::NoError && status == 0)
    failure = reply->errorString().toStdString();
  if (failure.empty() && (status < 200 || status > 299))
    failure = "the server answered with status " + std::to_string(status);
  if (failure.empty()) {
    const QByteArray tail = reply->readAll();
    if (body.size() + tail.size() > URLMaxBytes)
      failure = "the body is larger than " + std::to_string(URLMaxBytes) + " bytes";
    else
      body.append(tail);
  }
  delete reply;
  if (!failure.empty()) {
    progress.Refuse(failure);
    return;
  }
  TMemoryStream stream;
  if (!body.isEmpty()) stream.WriteBuffer(body.constData(), body.size());
  stream.SetPosition(0);
  end.Dismiss();  // the stream load ends the job
  LoadStream(stream);
}
