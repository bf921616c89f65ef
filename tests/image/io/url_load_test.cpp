// Loading from http addresses, against servers on 127.0.0.1 started by the
// tests: plain, chunked and redirected bodies, error statuses, bodies that
// never end or stall, connections closed early, and a proxy asking for its
// user and password.
#include "image/io/url_load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"
#include "tests/image/io/gui_application.h"

using namespace endo::test;
using ::testing::HasSubstr;

namespace {

// Encodes through the component itself, so no picture file is needed. The byte array copies the
// data, which it must, because the memory stream is gone once the function returns.
QByteArray PatternJpeg(int w, int h) {
  TDorozUvIO writer;
  FillPattern(*writer.IEBitmap(), w, h);
  TMemoryStream out;
  writer.SaveJPEGStream(out);
  return QByteArray(reinterpret_cast<const char*>(out.Memory()), static_cast<qsizetype>(out.Size()));
}

// A small HTTP server: one handler per request target.
class TestServer {
 public:
  using Handler = std::function<void(QTcpSocket*, const QByteArray& request)>;
  // Keyed by the target exactly as the request line spells it: "/pic.jpg" for a direct request. A
  // proxy is sent the full address instead, which no such key matches.
  std::map<QByteArray, Handler> routes;
  // Takes the requests whose target has no route. If it is not set either, the answer is status
  // 404.
  Handler fallback;
  // The header block of each request in order of arrival, with its closing blank line. Tests read
  // it to see what was sent, or that nothing was.
  QList<QByteArray> requests;

  TestServer() {
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // Port() returns the one chosen.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Read(s); });
        // Deletion is deferred because the socket is still emitting this signal when the slot
        // runs.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  int Port() const { return server_.serverPort(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }

  // Each line in `headers` must end with its own "\r\n", as the Content-Length line is appended
  // directly to it.
  static void Answer(QTcpSocket* s, const QByteArray& status, const QByteArray& headers, const QByteArray& body,
                     bool close = true) {
    s->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" +
             (close ? "Connection: close\r\n" : "") + "\r\n" + body);
    // Closes only after the queued bytes have been sent, so the body is not cut short; abort()
    // would drop them.
    if (close) s->disconnectFromHost();
  }

 private:
  // Data arrives in arbitrary pieces, so it is gathered per socket until a blank line ends a
  // header block. The loop handles several requests received in one piece, and an unfinished rest
  // waits for the next call. Bodies are not expected: bytes after the blank line are taken as the
  // next request.
  void Read(QTcpSocket* s) {
    QByteArray& buf = buffers_[s];
    buf += s->readAll();
    for (qsizetype end; (end = buf.indexOf("\r\n\r\n")) >= 0;) {
      const QByteArray request = buf.left(end + 4);
      buf.remove(0, end + 4);
      requests << request;
      // The request line "GET /pic.jpg HTTP/1.1" splits into three parts, and the second is the
      // target. A malformed line gives an empty target and so ends at the fallback or the 404.
      const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
      const QByteArray target = first.size() > 1 ? first[1] : QByteArray();
      auto it = routes.find(target);
      if (it != routes.end())
        it->second(s, request);
      else if (fallback)
        fallback(s, request);
      else
        Answer(s, "404 Not Found", "", "no such thing");
    }
  }
  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

class URLLoadTest : public ::testing::Test {
 protected:
  // The Qt application has to exist before the sockets of the first fixture are used, as their
  // signals depend on its event processing.
  static void SetUpTestSuite() { EnsureGuiApplication(); }

  TestServer server;
  QByteArray jpeg = PatternJpeg(40, 30);
  TDorozUvIO io;
  int finished = 0;

  void SetUp() override {
    io.OnFinishWork = [this](void*) { ++finished; };
    server.routes["/pic.jpg"] = [this](QTcpSocket* s, const QByteArray&) {
      TestServer::Answer(s, "200 OK", "Content-Type: image/jpeg\r\n", jpeg);
    };
  }
  // Gives the image a size of 3 x 2, which no served picture has, so that a load which changed it
  // can be told from one that did not.
  void Mark() { io.IEBitmap()->Allocate(3, 2, ie24RGB); }
  // Compares the size alone; pixels overwritten in place would go unnoticed.
  bool Untouched() { return io.IEBitmap()->Width() == 3 && io.IEBitmap()->Height() == 2; }
};

TEST_F(URLLoadTest, BodiesArriveWhole) {
  server.routes["/chunked"] = [this](QTcpSocket* s, const QByteArray&) {
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // Cuts the picture into chunks of 100 bytes, each led by its length in hexadecimal: "64" for a
    // full one, less for the last. The chunk of length 0 sent afterwards ends the body.
    for (qsizetype at = 0; at < jpeg.size(); at += 100) {
      const QByteArray part = jpeg.mid(at, 100);
      out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    s->write(out + "0\r\n\r\n");
    s->disconnectFromHost();
  };
  // The location has no host, so the loader must resolve it against the address it asked first.
  server.routes["/moved"] = [](QTcpSocket* s, const QByteArray&) {
    TestServer::Answer(s, "302 Found", "Location: /pic.jpg\r\n", "");
  };
  struct Case {
    const char* name;
    std::string address;
    bool viaLoadFile;
  } cases[] = {
      {"plain", server.Url("/pic.jpg"), false},
      {"scheme in capitals through LoadFile", "HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/pic.jpg", true},
      {"chunked", server.Url("/chunked"), false},
      {"redirected", server.Url("/moved"), false},
  };
  // One component runs all cases, so the mark and the counter are reset each time; otherwise the
  // 40 wide picture of the case before would pass for a new one. The server answers on this same
  // thread, so a load that waits must keep processing events.
  for (const Case& c : cases) {
    Mark();
    finished = 0;
    if (c.viaLoadFile)
      io.LoadFile(c.address);
    else
      io.LoadFromURL(c.address);
    EXPECT_FALSE(io.AbortFlag) << c.name << ": " << io.AbortReason;
    EXPECT_EQ(io.IEBitmap()->Width(), 40) << c.name;
    EXPECT_EQ(io.Params().FileType, ioJPEG) << c.name;
    EXPECT_EQ(finished, 1) << c.name;
  }
  // The request names the path with its leading "/", the host with its port,
  // and asks past any cache.
  const QByteArray& first = server.requests.front();
  EXPECT_TRUE(first.startsWith("GET /pic.jpg HTTP/1.1\r\n")) << first.toStdString();
  EXPECT_TRUE(first.contains("Host: 127.0.0.1:" + QByteArray::number(server.Port()))) << first.toStdString();
}

TEST_F(URLLoadTest, FailuresSetTheAbortFlagAndKeepTheImage) {
  server.routes["/missing.jpg"] = [this](QTcpSocket* s, const QByteArray&) {
    TestServer::Answer(s, "404 Not Found", "", jpeg);  // an image body, but an error status
  };
  server.routes["/text"] = [](QTcpSocket* s, const QByteArray&) { TestServer::Answer(s, "200 OK", "", "hello"); };
  server.routes["/endless"] = [](QTcpSocket* s, const QByteArray&) {
    // Without a Content-Length the body lasts until the connection closes, so the loader learns of
    // no size in advance and must count what it receives.
    s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    const QByteArray block(64 * 1024, 'x');
    // Refills whenever bytes have gone out, but only while less than 256 KB is queued, so that a
    // slow reader does not make the server's memory grow without bound.
    QObject::connect(s, &QTcpSocket::bytesWritten, s, [s, block] {
      if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 256 * 1024) s->write(block);
    });
    s->write(block);
  };
  server.routes["/stalled"] = [](QTcpSocket* s, const QByteArray&) {
    // Promises 1000 bytes and sends 10 with the connection left open, so only the stall bound can
    // end the load.
    s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");  // and then nothing
  };
  server.routes["/hangup"] = [](QTcpSocket* s, const QByteArray&) { s->abort(); };
  // 1 << 20 is 1048576, the number the endless case expects in its reason.
  io.URLMaxBytes = 1 << 20;
  // A port nobody listens on any more: the connection is refused.
  quint16 closedPort = 0;
  {
    // The system hands out a free port and the probe closes at the end of this scope, which leaves
    // a port number with no listener.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  // Only the stalled body waits on a short stall bound: a busy machine's
  // server may take longer than that to answer the others.
  struct Case {
    const char* name;
    std::string address;
    const char* reason;
    int stallTimeout = 60000;
  } cases[] = {
      {"status 404", server.Url("/missing.jpg"), "status 404"},
      {"not a picture", server.Url("/text"), ""},
      {"endless body", server.Url("/endless"), "larger than 1048576 bytes"},
      {"stalled body", server.Url("/stalled"), "sent nothing for 300 ms", 300},
      {"connection closed", server.Url("/hangup"), ""},
      {"no connection", "http://127.0.0.1:" + std::to_string(closedPort) + "/pic.jpg", "refused"},
      {"no path", "http://127.0.0.1:" + std::to_string(server.Port()), "no path"},
      {"port 0", "http://127.0.0.1:0/pic.jpg", "port 0 is outside 1 to 65535"},
      {"port 70000", "http://127.0.0.1:70000/pic.jpg", "port 70000 is outside"},
      {"other scheme", "ftp://127.0.0.1/pic.jpg", "not an http:// address"},
  };
  for (const Case& c : cases) {
    Mark();
    finished = 0;
    // Set for every case, so the 300 ms of the stalled one do not carry over to those after it.
    io.URLStallTimeout = c.stallTimeout;
    io.LoadFromURL(c.address);
    EXPECT_TRUE(io.AbortFlag) << c.name;
    EXPECT_THAT(io.AbortReason, HasSubstr(c.reason)) << c.name;
    EXPECT_TRUE(Untouched()) << c.name;
    EXPECT_EQ(finished, 1) << c.name;
  }
}

TEST_F(URLLoadTest, ProxyFieldsReachTheProxy) {
  TestServer proxy;
  QByteArray seenTarget;
  proxy.fallback = [&](QTcpSocket* s, const QByteArray& request) {
    // Records what the proxy was asked for. It must be the complete address with scheme and host,
    // as the proxy has no other way to know the destination.
    seenTarget = request.split(' ').value(1);
    // Basic authentication sends user and password joined by a colon in Base64. Requests without
    // the expected value get a 407 and the connection stays open, so the loader can repeat the
    // request on it with the credentials.
    if (!request.contains("Proxy-Authorization: Basic " + QByteArray("doctor:s3cret").toBase64())) {
      TestServer::Answer(s, "407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"p\"\r\n", "",
                         false);
      return;
    }
    TestServer::Answer(s, "200 OK", "", jpeg);
  };
  io.ProxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  io.ProxyUser = "doctor";
  io.ProxyPassword = "s3cret";
  Mark();
  io.LoadFromURL(server.Url("/pic.jpg"));
  EXPECT_FALSE(io.AbortFlag) << io.AbortReason;
  EXPECT_EQ(io.IEBitmap()->Width(), 40);
  EXPECT_EQ(seenTarget.toStdString(), server.Url("/pic.jpg"));
  EXPECT_TRUE(server.requests.isEmpty());  // everything went through the proxy

  // The proxy now refuses every attempt, so the loader has to give up rather than repeat the
  // request forever, and the marked image must survive.
  io.ProxyPassword = "wrong";
  Mark();
  io.LoadFromURL(server.Url("/pic.jpg"));
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_TRUE(Untouched());
}

TEST_F(URLLoadTest, QueuedDownloadRunsOnAJobThread) {
  TIEBitmap target;
  io.AttachIEBitmap(&target);
  // The call below now only queues the job, so its result may not be looked at before the job has
  // ended.
  io.AsyncMode = true;
  io.LoadFromURL(server.Url("/pic.jpg"));
  // The server lives on this thread: serve it until the job has ended.
  const QDeadlineTimer deadline(20000);
  while (io.JobCount() > 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Comes after the loop above for a reason: blocking here while the job still runs would stop the
  // server on this thread from answering it. The loop gives up after 20 seconds.
  io.WaitJobs(false);
  EXPECT_FALSE(io.AbortFlag) << io.AbortReason;
  EXPECT_EQ(target.Width(), 40);
}

TEST(HTTPAddress, Parts) {
  // A port that is empty or not a number falls back to 80, while one that is a number above 65535
  // is refused. The 20-digit port guards against a value that overflows and wraps into the valid
  // range. A missing path, an empty host and the https scheme are refused as well.
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://example.test:8080/a/b.jpg", true, "example.test", 8080, "/a/b.jpg"},
      {"HTTP://example.test/x", true, "example.test", 80, "/x"},
      {"http://example.test:abc/x", true, "example.test", 80, "/x"},
      {"http://example.test:/x", true, "example.test", 80, "/x"},
      {"http://example.test", false, "", 0, ""},
      {"http:///x", false, "", 0, ""},
      {"http://h:65536/x", false, "", 0, ""},
      {"http://h:99999999999999999999/x", false, "", 0, ""},
      {"https://h/x", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    TIEHTTPAddress parts;
    std::string reason;
    EXPECT_EQ(IESplitHTTPAddress(c.address, parts, reason), c.ok) << c.address;
    // A refused address must give a reason, and its parts are not compared, so the zeros and empty
    // texts in those rows are mere fillers.
    if (!c.ok) {
      EXPECT_FALSE(reason.empty()) << c.address;
      continue;
    }
    EXPECT_EQ(parts.Host, c.host) << c.address;
    EXPECT_EQ(parts.Port, c.port) << c.address;
    EXPECT_EQ(parts.Path, c.path) << c.address;
  }
}

}  // namespace
