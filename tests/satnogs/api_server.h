// A local stand-in for SatNOGS DB's telemetry API on the forwarder tests' HTTP server: pages
// served by their cursor, each with its answer, and the items they hold written as the API
// writes them.
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "data/capture_builder.h"
#include "forward/local_http_server.h"

namespace kelvor::satnogs::testing_ {

using forward::testing_::Answer;
using forward::testing_::LocalHttpServer;
using forward::testing_::RecordedRequest;

inline constexpr int kNorad = 61781;
inline constexpr const char* kToken = "t0k3n-SECRET-4711";

struct ApiItem {
  std::string hex;
  std::string timestamp;
  std::string observer;
};

// The beacon of tag as the API gives it: 144 bytes of hex, no type byte.
inline std::string BeaconHex(std::uint8_t tag) {
  const testdata::Bytes frame = testdata::TaggedBeacon(tag);
  return QByteArray(reinterpret_cast<const char*>(frame.data()) + 1,
                    static_cast<qsizetype>(frame.size()) - 1)
      .toHex()
      .toUpper()
      .toStdString();
}

inline QByteArray ItemsJson(const std::vector<ApiItem>& items) {
  QByteArray json = "[";
  for (const ApiItem& item : items) {
    if (json.size() > 1) json += ",";
    json += R"({"sat_id": "XYZ", "norad_cat_id": 61781, "transmitter": "", "app_source": "sids",)"
            R"( "decoded": "", "frame": ")" +
            QByteArray::fromStdString(item.hex) + R"(", "observer": ")" +
            QByteArray::fromStdString(item.observer) + R"(", "timestamp": ")" +
            QByteArray::fromStdString(item.timestamp) + R"("})";
  }
  return json + "]";
}

// Pages by the cursor in the request's path ("" for the first); a path no page has is a 404.
class ApiServer {
 public:
  ApiServer() {
    server.AnswerBy([this](const RecordedRequest& request) {
      const QByteArray path = request.path;
      const qsizetype at = path.indexOf("cursor=");
      const std::string cursor = at < 0 ? std::string() : path.mid(at + 7).toStdString();
      auto found = pages.find(cursor);
      if (found == pages.end() || found->second.empty()) return Answer(404, "no such page");
      Answer answer = found->second.front();
      if (found->second.size() > 1) found->second.erase(found->second.begin());
      return answer;
    });
  }

  std::string Root() const { return server.Url("/api/"); }
  // The URL of the page with this cursor.
  QByteArray PageUrl(const std::string& cursor) const {
    return QByteArray::fromStdString(server.Url("/api/telemetry/?satellite=61781&cursor=") +
                                     cursor);
  }
  // A Link header pointing at cursor's page.
  QByteArray LinkTo(const std::string& cursor) const {
    return "Link: <" + PageUrl(cursor) + R"(>; rel="next")";
  }
  // Requests for the page of cursor.
  int AskedFor(const std::string& cursor) const {
    int count = 0;
    for (const RecordedRequest& request : server.Requests()) {
      const bool hasCursor = request.path.contains("cursor=");
      if (cursor.empty() ? !hasCursor : request.path.endsWith("cursor=" + cursor)) ++count;
    }
    return count;
  }

  LocalHttpServer server;
  // Each page's answers in turn; the last one stays.
  std::map<std::string, std::vector<Answer>> pages;
};

// Runs the event loop until done() holds or timeout passes.
template <class Done>
inline bool SpinUntil(Done done, int timeoutMs = 20000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(5);
  deadline.start(timeoutMs);
  if (!done()) loop.exec();
  return done();
}

}  // namespace kelvor::satnogs::testing_
