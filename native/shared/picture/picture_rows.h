#pragma once
// Where a decoder puts its rows: the decoders read the header, ask the sink whether the size is
// acceptable and how far to scale a JPEG down while decoding, then hand over the rows one at a
// time, top first, as tightly packed RGBA8. A whole-picture sink keeps them; a streaming sink
// folds each row into something smaller as it arrives.

#include "shared/picture/picture_decoder.h"

#include <cstdint>

namespace orvane_picture {

class RowSink {
public:
    virtual ~RowSink() = default;
    // The size rules on the stored header; anything but kDecoded ends the decode with that code
    // before a pixel is decoded.
    virtual DecodeCode accept(const PictureHeader& header) = 0;
    // 1, 2, 4 or 8: a JPEG is decoded at 1/n of its size (each side rounded up). PNG ignores it.
    virtual unsigned jpegScaleDenominator(const PictureHeader&) { return 1; }
    // The size of the rows to come (after any JPEG scaling). False refuses the picture.
    virtual bool start(uint32_t width, uint32_t height) = 0;
    // Where row y goes: width x 4 bytes, valid until done(y) returns.
    virtual uint8_t* row(uint32_t y) = 0;
    // Row y is complete. False asks the decoder to stop at once (kStopped).
    virtual bool done(uint32_t y) = 0;
    // Whether every row handed out stays valid to the end, so that an interlaced PNG can be
    // decoded straight into the rows.
    virtual bool keepsRows() const { return false; }
};

// Decodes an in-memory JPEG or PNG into the sink; the header read on the way is left in header.
// kUnreadable for anything the libraries refuse, the sink's own codes otherwise.
DecodeCode decodeRows(const uint8_t* data, uint64_t size, RowSink& sink, PictureHeader& header);

// The file-level checks (empty, above kMaxFileBytes, cut off when checkComplete), the rows into a
// sink that fills out, and the EXIF orientation applied to out; out is empty unless kDecoded.
DecodeCode decodeUpright(const uint8_t* data, uint64_t size, bool checkComplete, RowSink& sink, Picture& out);

} // namespace orvane_picture
