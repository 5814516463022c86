// SPDX-License-Identifier: GPL-3.0-or-later
// A short form of the device's fuzz run for the ordinary test suite: the
// stored sessions, garbled from a fixed seed (bytes changed, dropped and
// inserted, link faults escaped in, the stream cut, other set-ups), each
// through the device fuzz target with all of its properties.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <random>

#include "FuzzEntry.h"

int DeviceFuzzOne(const uint8_t *data, size_t size);

TEST(DeviceFuzz, GarbledSessionsKeepEveryProperty) {
  const QString folder = QDir::cleanPath(QStringLiteral(VELTRAVOR_TEST_DATA "/../core/fuzz/corpus/device"));
  QList<QByteArray> seeds;
  for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
    QFile file(info.absoluteFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    seeds << file.readAll();
  }
  ASSERT_FALSE(seeds.isEmpty());
  std::mt19937 random(27);
  auto below = [&](int n) { return int(random() % uint32_t(n)); };
  for (int run = 0; run < 4000; ++run) {
    QByteArray input = seeds[below(int(seeds.size()))];
    const int edits = 1 + below(6);
    for (int e = 0; e < edits && input.size() > 4; ++e) {
      const int at = 4 + below(int(input.size()) - 4);
      switch (below(6)) {
        case 0: input[at] = char(below(256)); break;
        case 1: input.remove(at, 1); break;
        case 2: input.insert(at, char(below(256))); break;
        case 3: input.insert(at, QByteArray{"\xFF"} + char(0x40 + below(0x6A))); break;
        case 4: input.truncate(at); break;
        default: input[below(4)] = char(below(256)); break;
      }
    }
    SCOPED_TRACE(input.toHex().toStdString());
    DeviceFuzzOne(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
  }
}
