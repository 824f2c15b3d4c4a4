// Exact palettes for pictures with few colours; libimagequant for the rest.
#include "tools/palette_picture.h"

#include <libimagequant.h>

#include <QHash>
#include <QList>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kelvor::tools {
namespace {

// One functor with an overload per handle type, so each unique_ptr below frees its handle on every
// early return.
struct LiqDeleter {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
  void operator()(liq_image* image) const { liq_image_destroy(image); }
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// False when no transparent colour was given. The pixel's alpha is ignored, so a half-transparent
// pixel with that red, green and blue matches too.
bool IsTransparentColour(QRgb pixel, std::optional<QRgb> transparent) {
  return transparent && qRed(pixel) == qRed(*transparent) &&
         qGreen(pixel) == qGreen(*transparent) && qBlue(pixel) == qBlue(*transparent);
}

// The colour each pixel should end up as: the picture's own, or the transparent colour
// with alpha 0.
std::vector<QRgb> TargetColours(const QImage& argb, std::optional<QRgb> transparent) {
  std::vector<QRgb> colours;
  // Width times height is computed in size_t, so large pictures do not overflow int before
  // reserving.
  colours.reserve(static_cast<std::size_t>(argb.width()) * static_cast<std::size_t>(argb.height()));
  for (int y = 0; y < argb.height(); ++y) {
    // The caller passes Format_ARGB32, whose lines hold one QRgb per pixel.
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      // With transparent colour (240,240,240), a pixel (240,240,240,255) becomes (240,240,240,0).
      // Every other pixel keeps its value, alpha included.
      colours.push_back(IsTransparentColour(line[x], transparent)
                            ? qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 0)
                            : line[x]);
    }
  }
  return colours;
}

QImage IndexedImage(int width, int height, const QList<QRgb>& table,
                    const std::vector<unsigned char>& indices) {
  // Both callers report a null image from here as out of memory.
  QImage image(width, height, QImage::Format_Indexed8);
  if (image.isNull()) return image;
  image.setColorTable(table);
  // Copied line by line because Indexed8 lines are padded to four bytes while indices packs width
  // bytes per row: a width of 5 gives lines of 8 bytes.
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.scanLine(y),
                indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                static_cast<std::size_t>(width));
  }
  return image;
}

// Finds the smallest squared RGB distance over entries with nonzero alpha. On a tie the lower
// index wins: for (10,0,0) against (0,0,0) at 0 and (20,0,0) at 1, both distances are 100, so 0
// comes back. Returns -1 when every entry has alpha 0.
int NearestOpaqueEntry(QRgb colour, const QList<QRgb>& table) {
  int best = -1;
  long bestDistance = std::numeric_limits<long>::max();
  for (int i = 0; i < table.size(); ++i) {
    if (qAlpha(table[i]) == 0) continue;
    const long dr = qRed(colour) - qRed(table[i]);
    const long dg = qGreen(colour) - qGreen(table[i]);
    const long db = qBlue(colour) - qBlue(table[i]);
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

PaletteResult Quantize(int width, int height, const std::vector<QRgb>& colours, int maxColours,
                       std::optional<QRgb> transparent) {
  PaletteResult out;
  // Set on every return from here, failures included.
  out.quantized = true;
  // libimagequant takes packed bytes in red, green, blue, alpha order, while QRgb packs all four
  // into one integer.
  std::vector<unsigned char> rgba;
  rgba.reserve(colours.size() * 4);
  bool anyTransparent = false;
  for (QRgb c : colours) {
    rgba.push_back(static_cast<unsigned char>(qRed(c)));
    rgba.push_back(static_cast<unsigned char>(qGreen(c)));
    rgba.push_back(static_cast<unsigned char>(qBlue(c)));
    rgba.push_back(static_cast<unsigned char>(qAlpha(c)));
    // Target colours keep their red, green and blue, so transparent pixels still match here after
    // their alpha became 0.
    anyTransparent = anyTransparent || IsTransparentColour(c, transparent);
  }

  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  // A colour limit the quantizer does not accept ends the conversion here with an error.
  if (!attr || liq_set_max_colors(attr.get(), maxColours) != LIQ_OK) {
    out.error = QStringLiteral("the quantizer refused %1 colours").arg(maxColours);
    return out;
  }
  std::unique_ptr<liq_image, LiqDeleter> image(
      liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
  if (!image) {
    out.error = QStringLiteral("the quantizer could not take the picture");
    return out;
  }
  // Reserving the transparent colour guarantees it an entry of its own, however few pixels
  // carry it.
  if (anyTransparent) {
    const liq_color fixed{static_cast<unsigned char>(qRed(*transparent)),
                          static_cast<unsigned char>(qGreen(*transparent)),
                          static_cast<unsigned char>(qBlue(*transparent)), 0};
    liq_image_add_fixed_color(image.get(), fixed);
  }
  liq_result* rawResult = nullptr;
  // Both the status and the result pointer are checked before the result is owned.
  if (liq_image_quantize(image.get(), attr.get(), &rawResult) != LIQ_OK || !rawResult) {
    out.error = QStringLiteral("the quantizer failed");
    return out;
  }
  std::unique_ptr<liq_result, LiqDeleter> result(rawResult);
  // One index per pixel with rows packed, the layout IndexedImage copies from.
  std::vector<unsigned char> indices(colours.size());
  if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) !=
      LIQ_OK) {
    out.error = QStringLiteral("the quantizer could not map the picture");
    return out;
  }
  const liq_palette* palette = liq_get_palette(result.get());
  QList<QRgb> table;
  int transparentEntry = -1;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& e = palette->entries[i];
    // Applies only when a transparent colour was given. The first alpha-0 entry becomes the one
    // that pixels are moved into below.
    if (e.a == 0 && transparent) {
      // The quantizer may blank a transparent entry's colour; give it the named one back.
      table.push_back(qRgba(qRed(*transparent), qGreen(*transparent), qBlue(*transparent), 0));
      if (transparentEntry < 0) transparentEntry = static_cast<int>(i);
    } else {
      table.push_back(qRgba(e.r, e.g, e.b, e.a));
    }
  }
  // The fix-up loop below needs an entry to move transparent pixels into.
  if (anyTransparent && transparentEntry < 0) {
    out.error = QStringLiteral("the quantizer gave the transparent colour no entry");
    return out;
  }
  // Dithering may spread transparent and opaque pixels into each other's entries; the
  // transparent colour must stay exactly the transparent area.
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const bool wantsTransparent = IsTransparentColour(colours[i], transparent);
    const bool isTransparent = qAlpha(table[indices[i]]) == 0;
    if (wantsTransparent && !isTransparent) {
      indices[i] = static_cast<unsigned char>(transparentEntry);
    } else if (!wantsTransparent && isTransparent && qAlpha(colours[i]) == 255) {
      const int nearest = NearestOpaqueEntry(colours[i], table);
      if (nearest >= 0) indices[i] = static_cast<unsigned char>(nearest);
    }
  }
  out.image = IndexedImage(width, height, table, indices);
  if (out.image.isNull()) out.error = QStringLiteral("out of memory");
  return out;
}

}  // namespace

// Each new target colour gets the next index in first-seen order. If another colour arrives while
// the table already holds maxColours, the exact attempt is dropped and the whole picture goes to
// Quantize. With maxColours 2, pixels A B A C reach C at size 2 and are quantized, while A B A B
// stays exact.
PaletteResult ToPalettePicture(const QImage& source, int maxColours,
                               std::optional<QRgb> transparent) {
  PaletteResult out;
  if (source.isNull()) {
    out.error = QStringLiteral("empty picture");
    return out;
  }
  // Whatever the source format, each pixel can then be read as one QRgb.
  const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
  const std::vector<QRgb> colours = TargetColours(argb, transparent);

  // Transparent pixels of one colour share one key, since all of them have alpha 0, so they take
  // one entry.
  QHash<QRgb, unsigned char> entries;
  QList<QRgb> table;
  std::vector<unsigned char> indices;
  indices.reserve(colours.size());
  for (QRgb c : colours) {
    auto it = entries.constFind(c);
    if (it == entries.constEnd()) {
      if (table.size() == maxColours) {
        return Quantize(argb.width(), argb.height(), colours, maxColours, transparent);
      }
      // maxColours is at most 256, so indices stay within 0..255 and fit in unsigned char.
      it = entries.insert(c, static_cast<unsigned char>(table.size()));
      table.push_back(c);
    }
    indices.push_back(*it);
  }
  // quantized stays false on this path.
  out.image = IndexedImage(argb.width(), argb.height(), table, indices);
  if (out.image.isNull()) out.error = QStringLiteral("out of memory");
  return out;
}

}  // namespace kelvor::tools
