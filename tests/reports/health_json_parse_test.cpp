// The health's JSON read back by an independent parser (Qt's), for names of random bytes:
// it always parses, and "path_bytes" gives back the name's exact bytes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <random>
#include <string>

#include "reports/health_report.h"

namespace kelvor::reports {
namespace {

TEST(HealthJson, ParsesWhateverBytesTheNamesHold) {
  // A fixed seed gives the same 500 names on every run, so a failing name comes back on the next
  // run too.
  std::mt19937 random(29);
  for (int round = 0; round < 500; ++round) {
    health::BatchHealth health;
    std::string name;
    // random() % 24 gives 0 to 23, so lengths run from 1 to 24 and a name is never empty.
    const std::size_t length = 1 + random() % 24;
    // Any of the 256 byte values can appear, including NUL, quotes, control bytes and sequences
    // that are not UTF-8.
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>(random() % 256);
    health::CaptureHealth capture;
    capture.name = name;
    capture.error = "cannot open: " + name;
    health.captures.push_back(capture);
    health.total.error = name + ": " + capture.error;

    const std::string json = HealthJson(health);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << " at " << error.offset << " in\n"
        << json;
    const QJsonObject read = document.object()["captures"].toArray()[0].toObject();
    const QJsonValue bytes = read["path_bytes"];
    // A name without path_bytes must come back exactly from the shown path. A name with it must
    // come back from decoding its percent escapes, which are ASCII, so toLatin1 keeps them byte
    // for byte.
    const std::string expected =
        bytes.isUndefined()
            ? read["path"].toString().toStdString()
            : QByteArray::fromPercentEncoding(bytes.toString().toLatin1()).toStdString();
    EXPECT_EQ(expected, name) << json;
  }
}

}  // namespace
}  // namespace kelvor::reports
