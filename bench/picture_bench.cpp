// decode_picture on a 1920x1080 JPEG and PNG, each beside the bare library
// calls doing the same decode into RGBA. Prints the ratios (target <= 1.2).
#include "platform/picture/picture_decode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

using Clock = std::chrono::steady_clock;

// The generator, both encoders and check() share these two sizes, so a change here moves the test
// picture and the expected decode size together. At 1920 by 1080 the RGB input is 6,220,800 bytes
// and the RGBA output 8,294,400.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Smooth shapes, a finer texture and a little noise, so both encoders work
// about as hard as on a photograph; a flat picture would flatter them.
std::vector<std::uint8_t> photo_like_rgb() {
  std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
  // Fixed seed, so every run encodes the same picture. It must not be zero: the three
  // shift-and-xor steps below would then yield zero for ever.
  std::uint32_t noise = 2463534242u;
  std::size_t at = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double fx = double(x) / kWidth, fy = double(y) / kHeight;
      const double sky = 0.5 + 0.5 * std::sin(fx * 3.1 + fy * 1.7);
      const double hills = 0.5 + 0.5 * std::sin(fx * 23.0 + 2.0 * std::sin(fy * 9.0));
      const double texture = 0.5 + 0.5 * std::sin(fx * 410 + fy * 170) * std::cos(fy * 300);
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      // The remainder is 0 to 16, so the grain runs from -8 to 8. The cast to int comes before the
      // subtraction because an unsigned 3 - 8 would wrap to a huge number.
      const double grain = double(int(noise % 17) - 8);
      const auto channel = [&](double a, double b, double c) {
        // The three weights of each channel add up to 1, which keeps the weighted sum within 0 to
        // 255; only the grain can push it out, to between -8 and 263, hence the clamp. At x = 0, y
        // = 0 all three waves are 0.5, giving 127.5 plus grain, and the cast drops the fraction.
        return static_cast<std::uint8_t>(std::clamp(255 * (a * sky + b * hills + c * texture) + grain, 0.0, 255.0));
      };
      rgb[at++] = channel(0.55, 0.30, 0.15);
      rgb[at++] = channel(0.30, 0.50, 0.20);
      rgb[at++] = channel(0.70, 0.10, 0.20);
    }
  }
  return rgb;
}

std::string encode_png(const std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed. The result is not tested here; a
  // failure is caught at the second call, which does the writing. A row stride of 0 means tightly
  // packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "PNG encode failed: %s\n", image.message);
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string encode_jpeg(const std::vector<std::uint8_t>& rgb) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager has to be in place before jpeg_create_compress, which already reports its
  // own errors through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer and size 0, libjpeg allocates the memory itself and enlarges it as
  // needed. The caller owns the result, hence the free() below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, or the
  // defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row: row
    // 2 starts at byte 11,520. The cast is needed because the API takes non-const rows, though it
    // only reads them.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data()) + std::size_t(info.next_scanline) * kWidth * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Buffer and size are final only after jpeg_finish_compress, and the bytes are copied out before
  // the buffer is freed.
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

struct Pictures {
  std::string png;
  std::string jpeg;
};

// Built on the first call and kept until exit, so the references the benchmarks take stay valid
// and all of them decode the same bytes.
const Pictures& pictures() {
  static const Pictures p = [] {
    const std::vector<std::uint8_t> rgb = photo_like_rgb();
    return Pictures{encode_png(rgb), encode_jpeg(rgb)};
  }();
  return p;
}

// One list per benchmark, in milliseconds. The library may call a benchmark function several times
// while it settles on an iteration count, and the samples of all those calls pile up here until
// main() prints the medians.
std::vector<double> decode_png_ms, bare_png_ms, decode_jpeg_ms, bare_jpeg_ms;

// Takes its own time around each decode besides the library's, since the medians need single
// samples. The clock is read before push_back runs, so growth of the list stays out of the sample.
// Whatever the callable frees before returning is counted.
template <typename Decode>
void timed(benchmark::State& state, std::vector<double>& times, std::size_t input_bytes, Decode decode) {
  for (auto _ : state) {
    const auto start = Clock::now();
    decode();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_bytes));
  state.counters["input_bytes"] = static_cast<double>(input_bytes);
}

void check(benchmark::State& state, const tp::platform::Picture& picture) {
  if (picture.width != kWidth || picture.height != kHeight) state.SkipWithError("decode failed");
  benchmark::DoNotOptimize(picture.rgba.data());
}

void BM_DecodePicturePng(benchmark::State& state) {
  const std::string& png = pictures().png;
  timed(state, decode_png_ms, png.size(), [&] { check(state, tp::platform::decode_picture(png)); });
}

// The simplified API, as decode_picture uses it, into a buffer of our own.
void BM_BareLibpng(benchmark::State& state) {
  const std::string& png = pictures().png;
  timed(state, bare_png_ms, png.size(), [&] {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
      state.SkipWithError("png_image_begin_read_from_memory");
      return;
    }
    // Set between the two calls: begin_read fills in the picture's size and its own format, and
    // finish_read converts to the one requested here. PNG_IMAGE_SIZE below also depends on it,
    // with four bytes a pixel.
    image.format = PNG_FORMAT_RGBA;
    // Plain new[] leaves the bytes unset; a vector would first zero about 8 MB and add that to the
    // bare time.
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[PNG_IMAGE_SIZE(image)]);
    if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) {
      state.SkipWithError("png_image_finish_read");
    }
    benchmark::DoNotOptimize(pixels.get());
  });
}

void BM_DecodePictureJpeg(benchmark::State& state) {
  const std::string& jpeg = pictures().jpeg;
  timed(state, decode_jpeg_ms, jpeg.size(), [&] { check(state, tp::platform::decode_picture(jpeg)); });
}

// The plain libjpeg sequence straight to RGBA, one row a call, with the
// library's own error handling (the input is known to be good).
void BM_BareLibjpeg(benchmark::State& state) {
  const std::string& jpeg = pictures().jpeg;
  timed(state, bare_jpeg_ms, jpeg.size(), [&] {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Has to follow jpeg_read_header, which sets a default output colour space, and precede
    // jpeg_start_decompress, which fixes the conversion. This constant is a libjpeg-turbo
    // extension.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // output_width and output_height are read only after jpeg_start_decompress has settled them.
    const std::size_t stride = std::size_t(info.output_width) * 4;
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[stride * info.output_height]);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels.get() + info.output_scanline * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.get());
  });
}

BENCHMARK(BM_DecodePictureJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodePicturePng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty. An
// even count gives the upper of the two middle values: of four samples, v[2].
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print_ratio(const char* format, std::size_t bytes, const std::vector<double>& ours,
                 const std::vector<double>& bare) {
  // A benchmark filter on the command line can leave either list empty; the line is then left out,
  // as median() needs at least one sample.
  if (ours.empty() || bare.empty()) return;
  const double o = median(ours), b = median(bare);
  std::printf("  %-4s %7zu bytes  decode_picture %7.2f ms  bare %7.2f ms  ratio %5.2f (target <= 1.20)\n",
              format, bytes, o, b, o / b);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pictures();  // encode before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%dx%d to RGBA, medians of all timed runs:\n", kWidth, kHeight);
  print_ratio("JPEG", pictures().jpeg.size(), decode_jpeg_ms, bare_jpeg_ms);
  print_ratio("PNG", pictures().png.size(), decode_png_ms, bare_png_ms);
  return 0;
}
