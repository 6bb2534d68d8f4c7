// Finding the labelled faces on a few worker threads and keeping them in the cache file.

#include "face_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace orvane::ruler {

namespace {

// The photo as it is ("/0"; the file format leaves room for variants of a photo).
std::string keyOf(const PhotoRef& photo) {
    // fill and find both look photos up through this key, and it is stored in the file, so
    // changing its form orphans the records already written.
    return photo.person + "/" + std::to_string(photo.number) + "/0";
}

// Twice the size, each output pixel sampled bilinearly between the source pixel centres.
RgbaPicture enlarged(const RgbaPicture& picture) {
    RgbaPicture out;
    out.width = picture.width * 2;
    out.height = picture.height * 2;
    out.rgba.resize(size_t{out.width} * out.height * 4);
    const auto at = [&](int64_t x, int64_t y, size_t c) {
        // Coordinates outside the picture repeat its border, which the outermost output pixels
        // need.
        x = std::clamp<int64_t>(x, 0, picture.width - 1);
        y = std::clamp<int64_t>(y, 0, picture.height - 1);
        return double(picture.rgba[(size_t(y) * picture.width + size_t(x)) * 4 + c]);
    };
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            // Output pixel 0 maps to -0.25 and pixel 1 to 0.25. Floor, not a plain cast, is needed
            // for the negative one: it gives x0 = -1 and fx = 0.75, where a cast would give 0 and
            // a negative weight.
            const double sx = (x + 0.5) / 2.0 - 0.5, sy = (y + 0.5) / 2.0 - 0.5;
            const auto x0 = static_cast<int64_t>(std::floor(sx)), y0 = static_cast<int64_t>(std::floor(sy));
            const double fx = sx - double(x0), fy = sy - double(y0);
            for (size_t c = 0; c < 4; ++c) {
                const double v = (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
                                 (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
                out.rgba[(size_t{y} * out.width + x) * 4 + c] = static_cast<uint8_t>(std::lround(v));
            }
        }
    return out;
}

// Copies the raw bytes of the value, so T must be trivially copyable and the file follows the byte
// order and type layout of the machine that wrote it.
template <typename T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool get(std::istream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

// The constructor of FaceCache reads these fields back in the same order; change both together,
// along with the version line. A photo without a face ends after the flag: key "a/1/0" takes 2 + 5
// + 1 = 8 bytes.
std::string recordOf(const std::string& key, const CachedFace& face) {
    std::string out;
    put(out, static_cast<uint16_t>(key.size()));
    out += key;
    put(out, static_cast<uint8_t>(face.found));
    if (face.found) {
        put(out, face.confidence);
        put(out, face.scale);
        put(out, face.sample);
    }
    return out;
}

} // namespace

CachedFace centreFace(StillFaceDetector& detector, const RgbaPicture& picture) {
    // The detector sees faces from about 25 pixels; a photo of a few hundred pixels is enlarged
    // when nothing is found as it is.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // On the second attempt the confidence, scale and sample returned are those measured on
        // the enlarged picture.
        const RgbaPicture look = attempt == 0 ? picture : enlarged(picture);
        const FoundFace* best = nullptr;
        double nearest = 1e18;
        const std::vector<FoundFace> faces = scoredFaces(detector, look);
        for (const FoundFace& f : faces) {
            const double d = std::hypot(f.box[0] - look.width / 2.0, f.box[1] - look.height / 2.0);
            // The nearest face to the middle wins, provided its centre lies within half of box[2]:
            // for a value of 100, less than 50 pixels away. A bystander near the edge is thus not
            // taken for the labelled person.
            if (d < nearest && d < 0.5 * f.box[2]) {
                nearest = d;
                best = &f;
            }
        }
        if (best) {
            CachedFace out;
            out.found = true;
            out.confidence = best->confidence;
            out.scale = best->scale;
            out.sample = best->sample;
            return out;
        }
        // A longer side of 400 still gets the enlarged attempt, 401 does not.
        if (std::max(picture.width, picture.height) > 400)
            break;
    }
    return {};
}

FaceCache::FaceCache(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    std::string version;
    if (!in || !std::getline(in, version) || version != kFaceCacheVersion)
        return;
    // whole_ is noted before each record, so when a read fails it marks the end of the last
    // complete one. A cut-off record is not kept, and a repeated key takes its later record.
    for (;;) {
        whole_ = static_cast<std::uintmax_t>(in.tellg());
        uint16_t length = 0;
        if (!get(in, length))
            break;
        std::string key(length, '\0');
        uint8_t found = 0;
        CachedFace face;
        if (!in.read(key.data(), length) || !get(in, found))
            break;
        face.found = found != 0;
        if (face.found && !(get(in, face.confidence) && get(in, face.scale) && get(in, face.sample)))
            break;
        faces_[key] = face;
    }
}

void FaceCache::fill(const LabelledSet& set, const std::vector<PhotoRef>& photos, const FaceFindingSetup& setup,
                     size_t report) {
    // Photos recorded as having no face count as known too, so they are not searched again.
    std::vector<PhotoRef> jobs;
    for (const PhotoRef& photo : photos)
        if (!faces_.count(keyOf(photo)))
            jobs.push_back(photo);
    if (jobs.empty())
        return;
    // Cuts off a record left half written by an interrupted run; appending behind it would make
    // the next load read the new records out of step.
    std::error_code error;
    if (whole_ > 0)
        std::filesystem::resize_file(file_, whole_, error);
    // Without a usable file, or with one of another version, start afresh with just the version
    // line.
    if (error || !std::filesystem::exists(file_) || whole_ == 0) {
        std::ofstream head(file_, std::ios::binary | std::ios::trunc);
        head << kFaceCacheVersion << '\n';
        if (!head)
            throw std::runtime_error(file_.string() + ": cannot write the face cache");
    }
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    if (!out)
        throw std::runtime_error(file_.string() + ": cannot write the face cache");
    std::mutex lock;
    std::atomic<size_t> next{0};
    size_t done = 0;
    std::string failure;
    // Workers draw job numbers from the shared counter, and each builds its own detector.
    // Detection runs outside the lock, which guards the file, faces_, the count and the failure
    // text. Records therefore land in order of completion, which is harmless as they are found by
    // key.
    const auto work = [&] {
        try {
            StillFaceDetector detector(setup.faces, setup.runtime, 1);
            for (size_t i = next++; i < jobs.size(); i = next++) {
                CachedFace face;
                try {
                    face = centreFace(detector, readPicture(set.photoPath(jobs[i])));
                } catch (const PictureError&) {
                    // Still recorded below, so later runs do not try the photo again.
                    face.found = false; // unreadable: no usable face
                }
                const std::string key = keyOf(jobs[i]);
                const std::string record = recordOf(key, face);
                std::lock_guard<std::mutex> guard(lock);
                out.write(record.data(), static_cast<std::streamsize>(record.size()));
                faces_[key] = face;
                if (report && ++done % report == 0) {
                    out.flush();
                    std::printf("found faces: %zu of %zu\n", done, jobs.size());
                    std::fflush(stdout);
                }
            }
        } catch (const std::exception& e) {
            // An exception leaving a thread would end the program, so the first message is kept
            // for the caller. Moving the counter to the end lets the other workers finish their
            // current photo and stop.
            std::lock_guard<std::mutex> guard(lock);
            if (failure.empty())
                failure = e.what();
            next = jobs.size();
        }
    };
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < std::max(setup.threads, 1); ++t)
        workers.emplace_back(work);
    // The workers use this function's locals by reference, so all must end before it returns or
    // throws.
    for (std::thread& w : workers)
        w.join();
    out.flush();
    // A stream stays failed after a bad write, so this check also catches errors from earlier
    // records.
    if (!out)
        throw std::runtime_error(file_.string() + ": cannot write the face cache");
    if (!failure.empty())
        throw std::runtime_error(failure);
}

// Null means either not searched yet or searched without finding a face. The pointer refers into
// faces_, so it must not outlive the cache.
const CachedFace* FaceCache::find(const PhotoRef& photo) const {
    const auto it = faces_.find(keyOf(photo));
    return it != faces_.end() && it->second.found ? &it->second : nullptr;
}

} // namespace orvane::ruler
