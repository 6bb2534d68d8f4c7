#include "face_test_support.h"

#include <algorithm>

#include <png.h>
#include <stdio.h>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvane::test {

FaceInput blackFrame(std::uint32_t width, std::uint32_t height) {
  FaceInput in;
  in.width = width;
  in.height = height;
  in.generation = 1;
  in.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  for (std::size_t i = 3; i < in.pixels.size(); i += 4) in.pixels[i] = 255;
  return in;
}

void paintSquare(FaceInput& frame, int cx, int cy, int side, std::uint8_t value) {
  const int x0 = cx - side / 2, y0 = cy - side / 2;
  for (int y = std::max(y0, 0); y < std::min(y0 + side, static_cast<int>(frame.height)); ++y)
    for (int x = std::max(x0, 0); x < std::min(x0 + side, static_cast<int>(frame.width)); ++x) {
      std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * frame.width + static_cast<std::size_t>(x)) * 4];
      p[0] = p[1] = p[2] = value;
      p[3] = 255;
    }
}

std::optional<std::filesystem::path> sharedDir() {
  std::filesystem::path dir = ORVANE_TEST_SHARED_DIR;
  if (const char* env = std::getenv("ORVANE_SHARED_DIR"); env && *env) dir = env;
  if (std::filesystem::exists(dir / "models" / "face_detector.onnx")) return dir;
  return std::nullopt;
}

namespace {

FaceInput loadPng(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) throw std::runtime_error("png: cannot read");
  image.format = PNG_FORMAT_RGBA;
  FaceInput in;
  in.width = image.width;
  in.height = image.height;
  in.generation = 1;
  in.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, in.pixels.data(), 0, nullptr)) throw std::runtime_error("png: decode");
  return in;
}

FaceInput loadJpeg(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
  if (!file) throw std::runtime_error("jpeg: cannot open");
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file.get());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  FaceInput in;
  in.width = info.output_width;
  in.height = info.output_height;
  in.generation = 1;
  in.pixels.resize(static_cast<std::size_t>(in.width) * in.height * 4);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(in.width) * 3);
  while (info.output_scanline < info.output_height) {
    const std::size_t y = info.output_scanline;
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (std::size_t x = 0; x < in.width; ++x) {
      std::uint8_t* p = &in.pixels[(y * in.width + x) * 4];
      p[0] = row[x * 3];
      p[1] = row[x * 3 + 1];
      p[2] = row[x * 3 + 2];
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return in;
}

} // namespace

FaceInput loadPhoto(const std::filesystem::path& path) {
  return path.extension() == ".png" ? loadPng(path) : loadJpeg(path);
}

FaceInput loadPhotoWithin(const std::filesystem::path& path, std::uint32_t longSide) {
  FaceInput photo = loadPhoto(path);
  const std::uint32_t step = (std::max(photo.width, photo.height) + longSide - 1) / longSide;
  if (step <= 1) return photo;
  FaceInput small;
  small.width = photo.width / step;
  small.height = photo.height / step;
  small.pixels.assign(std::size_t{small.width} * small.height * 4, 0);
  for (std::uint32_t y = 0; y < small.height; ++y)
    for (std::uint32_t x = 0; x < small.width; ++x)
      for (std::size_t k = 0; k < 4; ++k) {
        std::uint32_t sum = 0;
        for (std::uint32_t dy = 0; dy < step; ++dy)
          for (std::uint32_t dx = 0; dx < step; ++dx)
            sum += photo.pixels[(std::size_t{y * step + dy} * photo.width + x * step + dx) * 4 + k];
        small.pixels[(std::size_t{y} * small.width + x) * 4 + k] =
            static_cast<std::uint8_t>((sum + step * step / 2) / (step * step));
      }
  return small;
}

} // namespace orvane::test
