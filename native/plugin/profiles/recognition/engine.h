#pragma once
// The recognition engine of one recognizer: the feature model and the two rulers loaded from the
// ruler folder, the enrolment set, the full-face and upper-face galleries fitted from it, and the
// session that steps the live faces. Used by one thread at a time.

#include "profiles/recognition/gallery.h"
#include "profiles/recognition/meta_text.h"
#include "profiles/recognition/session.h"
#include "profiles/recognition/similarity_scale.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rr {

class Engine {
public:
    // Loads the ruler folder (UTF-8 path); false when any part of it is missing or malformed.
    bool load(const std::string& folder);
    bool load_ruler(const std::string& folder, const std::string& name,
                    const std::map<std::string, std::string>& strings,
                    const std::map<std::string, std::vector<int64_t>>& ints, Ruler& ruler);
    // Reads the file at path into buffer; true only when it holds exactly n bytes.
    static bool readf(const std::string& path, std::vector<char>& buffer, size_t n);
    // Why the last load failed, in English for the log; empty after a successful load.
    const std::string& load_error() const { return error_; }

    void enroll_clear();
    bool enroll_add_face(int32_t person, const uint8_t* crop, const float* mesh, double confidence, double scale,
                         bool check);
    int32_t fit();

    void step_faces(double t, int count, const double* boxes, const float* meshes, const double* confidences,
                    const uint8_t* crops, double scale, int32_t* ids, double* ownSims, double* bestSims,
                    int32_t* strongs);
    void reset_session();

    const Model& model() const { return model_; }
    const Ruler& full_ruler() const { return r_; }
    const Ruler& upper_ruler() const { return ru_; }
    const Gallery* full_gallery() const { return full_.get(); }
    const Gallery* upper_gallery() const { return upper_.get(); }
    bool has_session() const { return session_ != nullptr; }

    // The full-face thresholds' scale, for the recognizer's stated similarity constants.
    SimilarityScale similarityScale() const { return {theta, margin}; }

    double theta = kDefaultTheta, margin = kDefaultMargin, theta_up = 0.62, margin_up = 0.14;
    SessionConfig config;
    bool loaded = false;

private:
    bool fail(std::string why);

    Model model_;
    Ruler r_, ru_;
    std::vector<Feat> enrolled_;
    std::vector<int32_t> persons_;
    std::unique_ptr<Gallery> full_, upper_;
    std::unique_ptr<Session> session_;
    std::string error_;
};

} // namespace rr
