/*
 * Finds the text that describes the simulated card and turns it into a CardConfig. CardConfigText
 * picks the source and returns its raw text. ParseCardConfig reads that text's settings over the
 * struct's defaults in a local copy, which it hands over only once each setting and the pairing of
 * format and bits have passed.
 */
#include "platform/okcard/okcard_config.h"

#include <QtGlobal>

#include "platform/core/key_store.h"
#include "platform/okcard/okcard_frames.h"

namespace endo::okcard {

namespace {

// Both limits are inclusive. Empty text and numbers too large for int fail in toInt, and *value
// then stays as it was.
bool ReadNumber(const QString& text, int low, int high, int* value) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

bool ParseCardConfig(const QString& text, CardConfig* config) {
  const QStringList parts = text.split(QLatin1Char(';'));
  if (parts.isEmpty() || parts.front().trimmed().compare(QLatin1String("simulated"), Qt::CaseInsensitive) != 0)
    return false;
  CardConfig c;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString part = parts[i].trimmed();
    if (part.isEmpty()) continue;
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    // -1 means no '=' and 0 an empty key; either refuses the whole text.
    if (eq <= 0) return false;
    const QString key = part.left(eq).trimmed().toLower();
    const QString value = part.mid(eq + 1);
    int flag = 0;
    bool ok = true;
    if (key == QLatin1String("type")) {
      ok = ReadNumber(value, 0, 65535, &c.typeCode);
    } else if (key == QLatin1String("format")) {
      ok = ReadNumber(value, 0, 65535, &c.formatCode);
    } else if (key == QLatin1String("bits")) {
      ok = ReadNumber(value, 1, 32, &c.bits);
    } else if (key == QLatin1String("width")) {
      ok = ReadNumber(value, kMinSide, kMaxSide, &c.width);
    } else if (key == QLatin1String("height")) {
      ok = ReadNumber(value, kMinSide, kMaxSide, &c.height);
    } else if (key == QLatin1String("masks")) {
      ok = ReadNumber(value, 0, 1, &flag);
      c.masks = flag != 0;
    } else if (key == QLatin1String("sequence")) {
      ok = ReadNumber(value, 0, 1, &flag);
      c.sequence = flag != 0;
    } else if (key == QLatin1String("buffer")) {
      ok = ReadNumber(value, 0, kMaxBufferFrames, &c.bufferFrames);
    } else if (key == QLatin1String("lost")) {
      ok = ReadNumber(value, 0, kMaxLostAfterFrames, &c.lostAfterFrames);
    } else if (key == QLatin1String("fail")) {
      // Names add up over repeated "fail" settings, while a repeated number replaces the earlier
      // one.
      for (const QString& name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) c.failing << name.trimmed();
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  // Checked after the loop because the two settings may come in either order. "format=2" alone is
  // refused: bits is still 32, and that format needs 16.
  if (!FormatValid(c.formatCode, c.bits)) return false;
  *config = c;
  return true;
}

QString CardConfigText() {
  const QByteArray env = qgetenv("ENDO_OKCARD");
  // An empty variable counts as unset.
  if (!env.isEmpty()) return QString::fromUtf8(env);
  TRegistry registry;
  if (!registry.OpenKeyReadOnly(QStringLiteral("Software\\Endo\\OkCard"))) return QString();
  try {
    return registry.ReadString(QStringLiteral("Card"));
  } catch (const ERegistryException&) {
    return QString();  // another type than text: no card
  }
}

}  // namespace endo::okcard
