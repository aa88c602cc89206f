// The pictures decode with the libraries that wrote them, read back pixel by pixel.
#include "trialsim/pictures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace trialsim {
namespace {

// Encodes drawn pictures, decodes them with libpng, libjpeg, giflib and a small BMP reader, and
// compares the pixels. The decoders all deliver a Decoded with packed RGB rows from top to bottom,
// so difference() can compare it with the drawn Rgb value by value. A decode that reports failure
// leaves width and height at 0, and the tests check the size before they compare pixels.
// declared_size() looks at headers only and serves the test that rewrites a picture's stated size.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded decode_png(const std::string& bytes) {
  png_image img{};
  // libpng's simplified interface checks this field, so it must be set before reading begins.
  img.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return d;
  // The format has to be chosen before PNG_IMAGE_SIZE, which derives the buffer size from it: 37
  // by 21 pixels in RGB need 2331 bytes.
  img.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(img));
  // libpng releases its own state here whether or not the read succeeds, so no separate free is
  // needed. The empty result drops the buffer that was already sized.
  if (!png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr)) return {};
  d.width = static_cast<int>(img.width);
  d.height = static_cast<int>(img.height);
  return d;
}

Decoded decode_jpeg(const std::string& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager must be in place before the decompressor is created. The standard one ends
  // the process on a fatal error, so badly broken data stops the test program and does not return
  // here.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  Decoded d;
  if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
    // The output colour space can be set only between reading the header and starting
    // decompression; the output sizes used below are valid once it has started.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d.width = static_cast<int>(cinfo.output_width);
    d.height = static_cast<int>(cinfo.output_height);
    d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
      // The row pointer leads straight into the result. output_scanline moves on with each line
      // read, so the next turn points one row further.
      JSAMPROW row = &d.rgb[static_cast<std::size_t>(cinfo.output_scanline) * d.width * 3];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return d;
}

// A read position in a borrowed string, which must outlive the GIF handle that reads through it.
struct Reader {
  const std::string* bytes;
  std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  // Limits the copy to the bytes left. At the end of the data the count is short, which giflib
  // takes as a read error.
  std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), r->bytes->size() - r->at);
  std::memcpy(out, r->bytes->data() + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

Decoded decode_gif(const std::string& bytes) {
  Reader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read, &error);
  Decoded d;
  if (gif == nullptr) return d;
  // A file with more than one image, or one that fails to load, gives an empty result and not its
  // first frame.
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& image = gif->SavedImages[0];
    // An image's own colour table takes precedence over the table shared by the whole file.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    d.width = image.ImageDesc.Width;
    d.height = image.ImageDesc.Height;
    for (int i = 0; i < d.width * d.height; ++i) {
      // GIF pixels are indexes into the colour table, so each one is looked up to get its RGB
      // value.
      const GifColorType& c = map->Colors[image.RasterBits[i]];
      d.rgb.insert(d.rgb.end(), {c.Red, c.Green, c.Blue});
    }
  }
  DGifCloseFile(gif, &error);
  return d;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  // The bytes are made unsigned first because char may be signed, and a byte such as 0xA0 would
  // then fill the upper bits with ones. The top byte is widened before its shift so that it cannot
  // run into an int's sign bit.
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// A reader of 24-bit uncompressed bottom-up BMP, the kind a picture box takes.
Decoded decode_bmp(const std::string& b) {
  Decoded d;
  // The two headers take 14 + 40 = 54 bytes, so this check keeps all the fixed offsets below
  // inside the string. The size stored in the file must also match its real length.
  if (b.size() < 54 || b.compare(0, 2, "BM") != 0 || le32(b, 2) != b.size()) return d;
  if (le32(b, 14) != 40 || (static_cast<std::uint8_t>(b[28]) != 24) || le32(b, 30) != 0) return d;
  d.width = static_cast<int>(le32(b, 18));
  d.height = static_cast<int>(le32(b, 22));
  std::size_t offset = le32(b, 10);
  // BMP rows are padded to a multiple of 4 bytes: at width 37, 111 bytes of pixels become 112.
  std::size_t row = (static_cast<std::size_t>(d.width) * 3 + 3) / 4 * 4;
  // Header and padded rows must account for the whole file exactly, which also keeps the reads
  // below within the data.
  if (offset + row * d.height != b.size()) return {};
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  for (int y = 0; y < d.height; ++y) {
    // The bottom row is stored first, so output row 0 comes from the last stored row.
    const char* src = b.data() + offset + row * (d.height - 1 - y);
    for (int x = 0; x < d.width; ++x) {
      std::uint8_t* p = &d.rgb[(static_cast<std::size_t>(y) * d.width + x) * 3];
      // BMP stores blue, green, red; the order is turned round to RGB here.
      p[0] = static_cast<std::uint8_t>(src[x * 3 + 2]);
      p[1] = static_cast<std::uint8_t>(src[x * 3 + 1]);
      p[2] = static_cast<std::uint8_t>(src[x * 3]);
    }
  }
  return d;
}

// Mean absolute difference per channel.
double difference(const Rgb& a, const Decoded& b) {
  double sum = 0;
  // The loop runs over the drawn picture's length, so the decoded one must be at least as long.
  // Callers compare the dimensions first.
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.rgb[i]);
  return sum / static_cast<double>(a.pixels.size());
}

// The size a picture's header declares, as each library reads it.
std::pair<long, long> declared_size(const std::string& bytes) {
  // A result of -1 for both sides means that no size could be read, and -2 that a GIF's image size
  // disagrees with its screen size.
  if (bytes.compare(0, 4, "\x89PNG") == 0) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return {-1, -1};
    // This frees libpng's internal state only; width and height remain in the struct and can still
    // be read.
    png_image_free(&img);
    return {img.width, img.height};
  }
  if (bytes.compare(0, 2, "\xFF\xD8") == 0) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::pair<long, long> size{-1, -1};
    // Reading the header is enough for the size, so a claimed 30000 by 20000 picture does not need
    // memory for its pixels.
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) size = {cinfo.image_width, cinfo.image_height};
    jpeg_destroy_decompress(&cinfo);
    return size;
  }
  if (bytes.compare(0, 3, "GIF") == 0) {
    Reader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, gif_read, &error);
    if (gif == nullptr) return {-1, -1};
    std::pair<long, long> size{gif->SWidth, gif->SHeight};
    GifRecordType type{};
    // The first image's own size must say the same.
    while (DGifGetRecordType(gif, &type) == GIF_OK && type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      // An extension's data blocks have to be read to the end before the next record can be found;
      // a null pointer marks the last one.
      while (ext != nullptr && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
      }
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK ||
        gif->Image.Width != size.first || gif->Image.Height != size.second) {
      size = {-2, -2};
    }
    DGifCloseFile(gif, &error);
    return size;
  }
  if (bytes.compare(0, 2, "BM") == 0) return {le32(bytes, 18), le32(bytes, 22)};
  return {-1, -1};
}

TEST(Pictures, APictureCanLieAboutItsSize) {
  const Rgb drawn = draw_picture(5, 0, 160, 120);
  const struct {
    const char* format;
    std::string bytes;
    std::uint32_t width, height;
  } cases[] = {
      {"png", encode_png(drawn), 30000, 20000},
      {"jpeg", encode_jpeg(drawn, 85), 30000, 20000},
      {"gif", encode_gif(drawn), 30000, 20000},
      {"bmp", encode_bmp(drawn), 30000, 20000},
      {"png, zero", encode_png(drawn), 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Changes go to a copy, so the original bytes remain for the length comparison.
    std::string lying = c.bytes;
    ASSERT_EQ(declared_size(lying), std::make_pair(160L, 120L));
    ASSERT_TRUE(declare_picture_size(lying, c.width, c.height));
    // The size is rewritten in place, without adding or removing bytes.
    EXPECT_EQ(lying.size(), c.bytes.size());
    if (c.width > 0) {
      EXPECT_EQ(declared_size(lying), std::make_pair(long{c.width}, long{c.height}));
    } else {
      EXPECT_NE(declared_size(lying), std::make_pair(160L, 120L));  // libpng refuses a zero width
    }
  }
  std::string text = "not a picture";
  // Data in no known picture format is refused and left as it was.
  EXPECT_FALSE(declare_picture_size(text, 1, 1));
  EXPECT_EQ(text, "not a picture");
}

TEST(Pictures, EveryFormatDecodesToTheDrawnPicture) {
  // The tolerance is the mean error allowed per channel. PNG and BMP must match exactly, JPEG
  // loses detail, and GIF gets the widest margin because its palette holds at most 256 colours.
  struct Case {
    const char* name;
    std::string (*encode)(const Rgb&);
    Decoded (*decode)(const std::string&);
    const char* magic;
    double tolerance;
  } cases[] = {
      {"png", encode_png, decode_png, "\x89PNG", 0.0},
      {"jpeg", [](const Rgb& r) { return encode_jpeg(r, 85); }, decode_jpeg, "\xFF\xD8\xFF", 12.0},
      {"gif", encode_gif, decode_gif, "GIF8", 30.0},
      {"bmp", encode_bmp, decode_bmp, "BM", 0.0},
  };
  Rgb drawn = draw_picture(5, 2, 37, 21);  // odd width: BMP rows need padding
  for (const Case& c : cases) {
    std::string bytes = c.encode(drawn);
    EXPECT_EQ(bytes.compare(0, std::strlen(c.magic), c.magic), 0) << c.name;
    Decoded d = c.decode(bytes);
    // These stop the test on a wrong size, since difference() would otherwise index past a shorter
    // pixel buffer.
    ASSERT_EQ(d.width, 37) << c.name;
    ASSERT_EQ(d.height, 21) << c.name;
    EXPECT_LE(difference(drawn, d), c.tolerance) << c.name;
  }
}

TEST(Pictures, VariantsDifferAndFollowTheSeed) {
  // a and b share a seed and must agree byte for byte; c has another seed and must differ, as must
  // two variants from the same seed.
  Pictures a(1), b(1), c(2);
  for (auto format :
       {PictureFormat::png, PictureFormat::jpeg, PictureFormat::gif, PictureFormat::bmp}) {
    EXPECT_EQ(a.bytes(format, 0), b.bytes(format, 0));
    EXPECT_NE(a.bytes(format, 0), a.bytes(format, 1));
    EXPECT_NE(a.bytes(format, 0), c.bytes(format, 0));
  }
}

}  // namespace
}  // namespace trialsim
