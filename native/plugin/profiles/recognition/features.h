#pragma once
// The feature record of one face and the model that computes it: texture histograms and colour
// statistics of the aligned 64 x 64 crop, 3-D head shape from the face mesh fitted onto the
// reference shape, and the lower-face occlusion score. No neural network is involved.

#include "profiles/recognition/feature_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rr {

struct Feat {
    std::vector<double> tex, tex2, col, colr, shape;
    std::vector<double> tex_up, tex2_up, col_up, colr_up, shape_up;
    double occ = 0.0;

    // The block of that name; an unknown name writes a note to stderr and yields an empty block.
    const std::vector<double>& block(std::string_view name) const;
};

// The names of the ten feature blocks and whether `name` is one of them.
bool known_block(std::string_view name);

class Model {
public:
    // Stores the 1,404 reference coordinates (468 points x 3) and derives the upper subset.
    void set_ref(const double* values);
    Feat feats(const uint8_t* crop, const float* mesh) const;
    // out becomes the 160 subset points (x, y, z) of the mesh fitted onto the reference shape.
    void head_coords(const float* mesh, std::vector<double>& out) const;

    const std::vector<int32_t>& upper() const { return upper_; }
    const std::array<double, kShapePoints * 3>& ref() const { return ref_; }

private:
    std::array<double, kShapePoints * 3> ref_{};
    std::vector<int32_t> upper_;
};

// Grey value of one RGB pixel (fixed-point luma weights).
inline uint8_t grey_of(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((4899 * r + 9617 * g + 1868 * b + 8192) >> 14);
}
// count RGB pixels to Lab triples on a 0..255 scale; pixels whose mask byte is 0 are skipped.
void lab8(const uint8_t* pixels, double* out, size_t count, const uint8_t* mask = nullptr);
// 4 x 4 cells of 59-bin uniform LBP histograms (square-rooted, normalised) of a 64 x 64 grey image.
void lbp_hist(const uint8_t* grey, int radius, double* out);
// Fraction of lower-face pixels that differ from the cheek colour (lab: 64 x 64 Lab triples).
double occ(const double* lab);
// Quantile q of sorted values with linear interpolation.
double quantile(const std::vector<double>& sorted, double q);
// The proper rotation R (row-major) maximising trace(R^T H).
void kabsch(const double H[9], double R[9]);
// Jacobi eigen-decomposition of a symmetric 3 x 3 matrix (overwritten); eigenvectors in V's columns.
void jacobi_eig3(double A[9], double V[9], double eigenvalues[3]);

} // namespace rr
