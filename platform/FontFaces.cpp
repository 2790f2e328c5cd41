/*
 * Renders single characters through FreeType for the engine's text cells, finding faces through
 * fontconfig after mapping missing family names through a table. A request runs from
 * RenderFaceGlyph or FaceAdvance into LoadGlyph, which takes the named face from the process-wide
 * store, falls back to the script's default face when the character is missing, swaps in a
 * vertical form when asked, sizes the face and loads the outline. The store caches faces by
 * requested name and by file. Every public call except the family listing holds one mutex, because
 * a face keeps its size and glyph slot as state.
 */
#include "platform/FontFaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace zel {

namespace {

// Faces of the original platform and what stands in for them.
struct TSubstitute {
  const char* name;
  // Null sends the name to the script's default face, which SubstituteFaceName picks.
  const char* face;
};
constexpr const char* kJapaneseFixed = "IPAGothic";
constexpr const char* kJapaneseProportional = "IPAPGothic";
constexpr const char* kChinese = "WenQuanYi Micro Hei";
constexpr const char* kChineseFixed = "WenQuanYi Micro Hei Mono";
// Names are matched in order with ASCII-only case folding, so the CJK and full-width names match
// only byte for byte. The empty entry sends an empty face name to the default face as well.
const TSubstitute kSubstitutes[] = {
    {"ＭＳ ゴシック", kJapaneseFixed},         {"MS Gothic", kJapaneseFixed},
    {"ＭＳ 明朝", kJapaneseFixed},             {"MS Mincho", kJapaneseFixed},
    {"ＭＳ Ｐゴシック", kJapaneseProportional}, {"MS PGothic", kJapaneseProportional},
    {"ＭＳ Ｐ明朝", kJapaneseProportional},     {"MS PMincho", kJapaneseProportional},
    {"MS UI Gothic", kJapaneseProportional},   {"メイリオ", kJapaneseProportional},
    {"Meiryo", kJapaneseProportional},         {"Meiryo UI", kJapaneseProportional},
    {"宋体", kChinese},                        {"SimSun", kChinese},
    {"新宋体", kChineseFixed},                 {"NSimSun", kChineseFixed},
    {"黑体", kChinese},                        {"SimHei", kChinese},
    {"微软雅黑", kChinese},                    {"Microsoft YaHei", kChinese},
    {"楷体", kChinese},                        {"KaiTi", kChinese},
    {"仿宋", kChinese},                        {"FangSong", kChinese},
    {"System", nullptr},                       {"Terminal", nullptr},
    {"Fixedsys", nullptr},                     {"", nullptr},
};

bool SameAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded; every byte of a multi-byte UTF-8 character is 0x80 or above
    // and passes unchanged.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The fontconfig language tag that steers face matching and family naming toward the script.
const char* ScriptLang(bool chinese) { return chinese ? "zh-cn" : "ja"; }
// A character every face of the script has.
uint32_t ScriptSample(bool chinese) { return chinese ? 0x4E2D : 0x3042; }

// ---- GSUB vertical forms: the single substitutions of the "vert" and "vrt2" features.
struct TReader {
  const uint8_t* data;
  size_t size;
  // These are big-endian reads checked against the table's size. Each one returns false rather
  // than reading past the end, and the caller then gives up on that part of the table.
  bool U16(size_t at, uint32_t& v) const {
    if (at + 2 > size) return false;
    v = uint32_t(data[at]) << 8 | data[at + 1];
    return true;
  }
  bool U32(size_t at, uint32_t& v) const {
    uint32_t hi, lo;
    if (!U16(at, hi) || !U16(at + 2, lo)) return false;
    v = hi << 16 | lo;
    return true;
  }
};

// Glyphs of a coverage table, in coverage order.
std::vector<uint32_t> Coverage(const TReader& r, size_t at) {
  std::vector<uint32_t> glyphs;
  uint32_t format, count;
  if (!r.U16(at, format) || !r.U16(at + 2, count)) return glyphs;
  // Format 1 lists the glyphs outright, and a glyph's position in the list is its coverage index.
  if (format == 1) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t g;
      // A truncated table yields nothing rather than a partial list, so no glyph gets paired with
      // the wrong substitute.
      if (!r.U16(at + 4 + 2 * i, g)) return {};
      glyphs.push_back(g);
    }
  } else if (format == 2) {
    // Format 2 gives ranges, each with the coverage index of its first glyph: range 10..12 at
    // index 5 fills entries 5, 6 and 7 with glyphs 10, 11 and 12.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t start, end, index;
      const size_t rec = at + 4 + 6 * size_t{i};
      if (!r.U16(rec, start) || !r.U16(rec + 2, end) || !r.U16(rec + 4, index) || end < start)
        return {};
      // Ranges may come in any index order, so the vector grows to cover the highest index any
      // range reaches.
      if (glyphs.size() < index + (end - start + 1)) glyphs.resize(index + (end - start + 1));
      for (uint32_t g = start; g <= end; ++g) glyphs[index + (g - start)] = g;
    }
  }
  return glyphs;
}

// Adds the glyph-to-glyph pairs of one single-substitution subtable to out. Because emplace keeps
// the first pair for a glyph, an earlier subtable, or a lookup with a lower index, wins over a
// later one.
void SingleSubstitution(const TReader& r, size_t at, std::unordered_map<uint32_t, uint32_t>& out) {
  uint32_t format, coverage;
  if (!r.U16(at, format) || !r.U16(at + 2, coverage)) return;
  const std::vector<uint32_t> glyphs = Coverage(r, at + coverage);
  if (format == 1) {
    uint32_t delta;
    if (!r.U16(at + 4, delta)) return;
    // Format 1 adds one delta to every covered glyph modulo 65536, so the unsigned 16-bit value
    // acts as a signed one: glyph 100 with delta 0xFFFE becomes 98.
    for (uint32_t g : glyphs) out.emplace(g, (g + delta) & 0xFFFF);
  } else if (format == 2) {
    uint32_t count;
    if (!r.U16(at + 4, count)) return;
    // Format 2 pairs the n-th covered glyph with the n-th listed substitute, and the shorter of
    // the two lists bounds the loop.
    for (uint32_t i = 0; i < count && i < glyphs.size(); ++i) {
      uint32_t to;
      if (!r.U16(at + 6 + 2 * i, to)) return;
      out.emplace(glyphs[i], to);
    }
  }
}

// Reads the face's GSUB table and collects every single substitution reached from a vert or vrt2
// feature into a map from horizontal to vertical glyph index. The feature list is walked directly,
// whatever script or language system refers to it. A short or malformed table leaves the map empty
// or partial.
std::unordered_map<uint32_t, uint32_t> VerticalForms(FT_Face face) {
  std::unordered_map<uint32_t, uint32_t> forms;
  FT_ULong length = 0;
  // The first call only asks for the length; 10 bytes is the header up to and including the lookup
  // list offset.
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &length) != 0 || length < 10) return forms;
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, table.data(), &length) != 0) return forms;
  const TReader r{table.data(), table.size()};
  uint32_t featureList, lookupList, featureCount, lookupCount;
  if (!r.U16(6, featureList) || !r.U16(8, lookupList) || !r.U16(featureList, featureCount) ||
      !r.U16(lookupList, lookupCount))
    return forms;
  // A set, so a lookup shared by both features is read only once, and lookups are visited in index
  // order.
  std::set<uint32_t> lookups;
  for (uint32_t i = 0; i < featureCount; ++i) {
    const size_t rec = featureList + 2 + 6 * size_t{i};
    uint32_t tag, offset, count;
    // A feature record is six bytes: a four-byte tag, then a two-byte offset counted from the
    // feature list.
    if (!r.U32(rec, tag) || !r.U16(rec + 4, offset)) break;
    if (tag != 0x76657274u && tag != 0x76727432u) continue;  // "vert", "vrt2"
    const size_t feature = featureList + offset;
    // A feature table starts with a two-byte parameters offset, followed by the lookup count and
    // the lookup indices.
    if (!r.U16(feature + 2, count)) continue;
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t index;
      // Indices past the lookup list's count are dropped.
      if (r.U16(feature + 4 + 2 * k, index) && index < lookupCount) lookups.insert(index);
    }
  }
  for (uint32_t index : lookups) {
    uint32_t offset, type, subCount;
    if (!r.U16(lookupList + 2 + 2 * size_t{index}, offset)) continue;
    const size_t lookup = lookupList + offset;
    // A lookup holds its type, a flag word and the subtable count, followed by subtable offsets
    // counted from the lookup's start.
    if (!r.U16(lookup, type) || !r.U16(lookup + 4, subCount)) continue;
    for (uint32_t s = 0; s < subCount; ++s) {
      uint32_t sub;
      if (!r.U16(lookup + 6 + 2 * s, sub)) break;
      size_t at = lookup + sub;
      uint32_t subType = type;
      // An extension subtable names the real type and gives a 32-bit offset counted from the
      // extension subtable itself, so at moves on to the real subtable.
      if (type == 7) {  // extension
        uint32_t extType, extOffset;
        if (!r.U16(at + 2, extType) || !r.U32(at + 4, extOffset)) continue;
        subType = extType;
        at += extOffset;
      }
      // Only single substitutions are collected; every other lookup type is skipped.
      if (subType == 1) SingleSubstitution(r, at, forms);
    }
  }
  return forms;
}

// ---- Faces

// A face reads its file by pread instead of FreeType's mapping of the whole file: the window
// system's own text maps the same file for itself, and a mapped face keeps every page it has
// touched, and the pages faulted in around them, resident.
unsigned long ReadFaceFile(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                           unsigned long count) {
  // FreeType calls with a count of 0 to seek, and only a target beyond the file's end fails.
  if (count == 0) return offset > stream->size ? 1 : 0;  // a seek: non-zero is an error
  const int fd = static_cast<int>(stream->descriptor.value);
  unsigned long done = 0;
  // pread may return fewer bytes than asked, so the loop carries on from where it stopped. EINTR
  // is retried, while end of file or another error returns the short count to FreeType.
  while (done < count) {
    const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<unsigned long>(n);
  }
  return done;
}

void CloseFaceFile(FT_Stream stream) {
  // Setting -1 afterwards makes a second close do nothing.
  if (stream->descriptor.value >= 0) ::close(static_cast<int>(stream->descriptor.value));
  stream->descriptor.value = -1;
}

struct TFace {
  FT_StreamRec file{};  // stays where it is while the face is open (the store's map keeps it)
  FT_Face face = nullptr;
  int32_t ascent = 0;   // font units, the em box's part above the baseline
  int32_t descent = 0;  // below
  // The GSUB table is parsed only at the first vertical request for this face; this flag records
  // that it has been.
  bool haveVertical = false;
  std::unordered_map<uint32_t, uint32_t> vertical;
  FT_F26Dot6 sizeX = 0, sizeY = 0;  // the size last set (setting it runs the face's programs)
};

// Owns the FreeType library and every opened face for the life of the process. faces_ is keyed by
// file and face index, so different names that match the same file share one TFace. byName_
// remembers the result for each requested name and script, null included, so a name that failed is
// not matched again. Elements of a std::map never move, which keeps both the pointers in byName_
// and the stream FreeType holds valid.
class TFaceStore {
 public:
  TFaceStore() {
    FcInit();
    // A failed setup leaves library_ null, and Open then returns null for every name.
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~TFaceStore() {
    for (auto& [key, face] : faces_)
      if (face.face) FT_Done_Face(face.face);
    if (library_) FT_Done_FreeType(library_);
  }

  // The face for a name, opened once; nullptr when none at all.
  TFace* Find(std::string_view name, bool chinese) {
    // The trailing script byte keeps a name's Japanese and Chinese lookups apart, since both the
    // substitution and fontconfig's language depend on the script.
    const std::string key = std::string(name) + (chinese ? "\x01" : "\x02");
    auto it = byName_.find(key);
    if (it != byName_.end()) return it->second;
    TFace* face = Open(SubstituteFaceName(name, chinese), chinese);
    byName_.emplace(key, face);
    return face;
  }
  TFace* Default(bool chinese) { return Find(chinese ? kChinese : kJapaneseFixed, chinese); }

 private:
  // Asks fontconfig for the best scalable match for the family and the script's language, then
  // opens that file and face index with FreeType.
  TFace* Open(const std::string& family, bool chinese) {
    if (!library_) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(ScriptLang(chinese)));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration's substitutions and defaults must be applied to the pattern before
    // FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    std::string path;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    if (path.empty()) return nullptr;
    const std::string key = path + "#" + std::to_string(index);
    auto it = faces_.find(key);
    // A file whose open failed stays in faces_ with a null face, so it is never tried again.
    if (it != faces_.end()) return it->second.face ? &it->second : nullptr;
    TFace& f = faces_[key];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    // The stream reads through the descriptor by ReadFaceFile, rather than by path or from a
    // memory block.
    f.file.descriptor.value = fd;
    f.file.size = static_cast<unsigned long>(st.st_size);
    f.file.read = ReadFaceFile;
    f.file.close = CloseFaceFile;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &f.file;
    // FreeType closes the stream itself when the face fails to open or is done.
    if (FT_Open_Face(library_, &args, index, &f.face) != 0) {
      f.face = nullptr;
      return nullptr;
    }
    // The em box fills the cell, split at the baseline as the face's typographic metrics say.
    f.ascent = f.face->ascender;
    // FreeType's descender is negative below the baseline, so it is negated to get a positive
    // depth.
    f.descent = -f.face->descender;
    // The OS/2 typographic values replace FreeType's when the ascender and the total height are
    // both positive.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
        os2 && os2->sTypoAscender > 0 && os2->sTypoAscender - os2->sTypoDescender > 0) {
      f.ascent = os2->sTypoAscender;
      f.descent = -os2->sTypoDescender;
    }
    // When neither source gives a usable box, the whole em is placed above the baseline.
    if (f.ascent <= 0 || f.ascent + f.descent <= 0) {
      f.ascent = f.face->units_per_EM;
      f.descent = 0;
    }
    return &f;
  }

  FT_Library library_ = nullptr;
  std::map<std::string, TFace> faces_;
  std::unordered_map<std::string, TFace*> byName_;
};

// The store is built on first use, which runs FcInit and FreeType's setup; callers hold StoreLock.
TFaceStore& Store() {
  static TFaceStore store;
  return store;
}

// The store is prepared on a worker while the engine sets up; every use holds this.
std::mutex& StoreLock() {
  static std::mutex lock;
  return lock;
}

// Sizes the face for a request and loads the character's glyph (from the script's default face
// when the named one lacks it). The em box is the cell, as with the faces games were made for,
// so a full-width character advances by the cell height.
FT_GlyphSlot LoadGlyph(const TFaceGlyphRequest& r, int32_t& baseline) {
  TFace* f = Store().Find(r.face, r.chinese);
  FT_UInt index = f ? FT_Get_Char_Index(f->face, r.codePoint) : 0;
  // Index 0 means the face lacks the character. The default face takes over if it has the
  // character, or if the named face could not be opened at all; in that case the index stays 0.
  if (index == 0) {
    if (TFace* d = Store().Default(r.chinese)) {
      const FT_UInt fallback = FT_Get_Char_Index(d->face, r.codePoint);
      if (fallback != 0 || !f) {
        f = d;
        index = fallback;
      }
    }
  }
  // A height of zero or less gives no glyph, which also keeps the divisions below from dividing by
  // zero.
  if (!f || r.fontHeight <= 0) return nullptr;
  if (r.vertical) {
    if (!f->haveVertical) {
      f->vertical = VerticalForms(f->face);
      f->haveVertical = true;
    }
    // The vertical form replaces the glyph index only when the face's vert or vrt2 substitutions
    // map it.
    if (auto it = f->vertical.find(index); it != f->vertical.end()) index = it->second;
  }
  const int64_t total = int64_t{f->ascent} + f->descent;
  const int64_t ppemY = int64_t{r.fontHeight} * 64;
  // The width is scaled against the face's own shape, which is half the height. Height 16 with
  // fontWidth 8 gives x and y sizes of 1024 each (16 in 26.6), while fontWidth 4 halves the x size
  // to 512.
  const int64_t ppemX = r.fontWidth > 0 ? ppemY * 2 * r.fontWidth / r.fontHeight : ppemY;
  // Each size is at least one pixel, 64 in 26.6.
  const FT_F26Dot6 sizeX = std::max<int64_t>(ppemX, 64), sizeY = std::max<int64_t>(ppemY, 64);
  // Setting a size runs the face's hinting programs, so it is skipped when the size is unchanged.
  // A failure clears the remembered size, so the next call tries again.
  if (sizeX != f->sizeX || sizeY != f->sizeY) {
    if (FT_Set_Char_Size(f->face, sizeX, sizeY, 72, 72) != 0) {
      f->sizeX = f->sizeY = 0;
      return nullptr;
    }
    f->sizeX = sizeX;
    f->sizeY = sizeY;
  }
  // The baseline is the cell's share of the ascent, rounded: fontHeight 16 with ascent 880 and
  // descent 120 gives (16·880 + 500) / 1000 = 14.
  baseline = static_cast<int32_t>((int64_t{r.fontHeight} * f->ascent + total / 2) / total);
  // Only outlines are loaded, hinted for one-bit output because the cell is drawn without
  // anti-aliasing; embedded bitmaps are skipped.
  if (FT_Load_Glyph(f->face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return nullptr;
  FT_GlyphSlot slot = f->face->glyph;
  // Weights of 600 and above embolden the outline when the face is not already bold. The strength
  // is one twenty-fourth of the em in pixels across, and half that up and down.
  if (r.weight >= 600 && slot->format == FT_GLYPH_FORMAT_OUTLINE &&
      !(f->face->style_flags & FT_STYLE_FLAG_BOLD)) {
    const FT_Pos strength = FT_MulFix(f->face->units_per_EM, f->face->size->metrics.y_scale) / 24;
    FT_Outline_EmboldenXY(&slot->outline, strength, strength / 2);
  }
  return slot;
}

}  // namespace

// A name the table lacks comes back as given, minus any leading '@', and fontconfig then chooses a
// face for it. Table entries without a face give the script's default face.
std::string SubstituteFaceName(std::string_view face, bool chinese) {
  if (!face.empty() && face[0] == '@') face.remove_prefix(1);
  for (const TSubstitute& s : kSubstitutes)
    if (SameAsciiCase(face, s.name))
      return s.face ? s.face : (chinese ? kChinese : kJapaneseFixed);
  return std::string(face);
}

bool RenderFaceGlyph(const TFaceGlyphRequest& r, uint8_t* cell, int32_t& advance) {
  // advance stays 0 whenever false is returned.
  advance = 0;
  std::lock_guard<std::mutex> hold(StoreLock());
  int32_t baseline = 0;
  FT_GlyphSlot slot = LoadGlyph(r, baseline);
  if (!slot) return false;
  // The 26.6 advance is rounded to whole pixels: 1000 becomes (1000 + 32) >> 6 = 16.
  advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  // A glyph that loads but will not render still reports its advance and true, and leaves the cell
  // untouched.
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return true;
  const FT_Bitmap& b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_MONO) return true;
  // Horizontally the glyph sits at its own bearing; vertical forms are centred in the cell.
  const int32_t left = r.vertical ? (r.cellWidth - static_cast<int32_t>(b.width)) / 2
                                  : slot->bitmap_left;
  // bitmap_top counts upward from the baseline, so subtracting it from the baseline row gives the
  // bitmap's top row in the cell.
  const int32_t top = baseline - slot->bitmap_top;
  for (uint32_t y = 0; y < b.rows; ++y) {
    const int64_t cy = int64_t{top} + y;
    // Rows and columns outside the cell are clipped one by one, so a glyph larger than the cell is
    // cut off rather than written past it.
    if (cy < 0 || cy >= r.cellHeight) continue;
    const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    uint8_t* out = cell + cy * r.cellWidth;
    for (uint32_t x = 0; x < b.width; ++x) {
      const int64_t cx = int64_t{left} + x;
      if (cx < 0 || cx >= r.cellWidth) continue;
      // One bit per pixel, most significant bit first: column 10 is bit 0x20 of byte 1. Ink is
      // only ever added, so whatever the cell already holds stays.
      if (row[x >> 3] & (0x80 >> (x & 7))) out[cx] = 255;
    }
  }
  return true;
}

// The glyph is loaded exactly as for rendering, so the advance agrees with RenderFaceGlyph's, but
// nothing is drawn.
int32_t FaceAdvance(const TFaceGlyphRequest& r) {
  std::lock_guard<std::mutex> hold(StoreLock());
  int32_t baseline = 0;
  FT_GlyphSlot slot = LoadGlyph(r, baseline);
  return slot ? static_cast<int32_t>((slot->advance.x + 32) >> 6) : 0;
}

// Opening the default face also builds the store.
void PrepareFaces(bool chinese) {
  std::lock_guard<std::mutex> hold(StoreLock());
  Store().Default(chinese);
}

// Lists fonts from fontconfig directly rather than through the store, and calls FcInit itself so
// that it works before any store exists.
std::vector<TInstalledFamily> InstalledFontFamilies(bool chinese) {
  std::vector<TInstalledFamily> out;
  FcInit();
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_CHARSET, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!set) return out;
  std::set<std::string> seen;
  const std::string lang = ScriptLang(chinese);
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcCharSet* charset = nullptr;
    // Only fonts that contain the script's sample character are kept.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, ScriptSample(chinese)))
      continue;
    // The family's name in the script's language when it has one, else its first name.
    std::string name;
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      FcChar8* familyLang = nullptr;
      if (k == 0) name = reinterpret_cast<const char*>(family);
      // Family names and family languages are paired by position. Only the first two letters are
      // compared, so a "zh-tw" name also counts for the Chinese editions.
      if (FcPatternGetString(font, FC_FAMILYLANG, k, &familyLang) == FcResultMatch &&
          lang.compare(0, 2, reinterpret_cast<const char*>(familyLang), 0, 2) == 0) {
        name = reinterpret_cast<const char*>(family);
        break;
      }
    }
    // Each family is listed once by name, however many styles or files share that name.
    if (name.empty() || !seen.insert(name).second) continue;
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    // Any spacing other than proportional counts as fixed pitch, and a font with no spacing value
    // counts as proportional.
    out.push_back({name, spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL});
  }
  FcFontSetDestroy(set);
  // The order is by UTF-8 bytes, not by any language's collation.
  std::sort(out.begin(), out.end(),
            [](const TInstalledFamily& a, const TInstalledFamily& b) { return a.name < b.name; });
  return out;
}

}  // namespace zel
