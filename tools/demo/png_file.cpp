/*
 * Moves whole pictures between PNG files and tightly packed RGBA memory, one png_image per call,
 * turning libpng's failure returns into exceptions.
 */
#include "png_file.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace orvane::demo {

// libpng's simplified interface: no callbacks and no long jumps through this code.

test::Picture readPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    // Set after the header read, which fills in the file's own format: libpng then converts to
    // RGBA, and PNG_IMAGE_SIZE counts four bytes per pixel, so 2 x 3 pixels take 24.
    image.format = PNG_FORMAT_RGBA;
    test::Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot read " + path + ": " + message);
    }
    return picture;
}

void writePng(const std::string& path, const test::Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    // Stride 0 means rows without padding; libpng gets only a pointer, so rgba must hold width *
    // height * 4 bytes.
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + path + ": " + image.message);
}

} // namespace orvane::demo
