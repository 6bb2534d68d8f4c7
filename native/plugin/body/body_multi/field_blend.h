#pragma once
// The blend of several people's body warps into one displacement: each person's weight at a point
// falls off where another person is nearer (people modelled as capsules from the head to the
// torso bottom), stays up inside the person's own soft mask, and is scaled by the person's contact
// attenuation map. At most 8 people take part.

#include "body/body_displacement.h"
#include "body/body_records.h"
#include "shared/float_planes/resize_area.h"

#include <span>

namespace body_multi {

inline constexpr std::size_t kMaxComposed = 8;

// One composed person.
struct Person {
    body_shape::BodyWarpValues values; // the 23 body values
    float presence = 1.0f;
    Grid mask;             // soft mask on the cell grid, may be empty
    Grid kmap;             // contact attenuation on the cell grid, may be empty
    body_shape::V2 head;   // head ellipse centre
    body_shape::V2 bottom; // torso bottom
    float reach = 0.0f;    // the body's largest half width, pixels
};

// Fills head, bottom and reach from the values.
void deriveShape(Person& person);

// Where a pixel falls among the cells (cell (i, j) at analysis pixel (4i + 2, 4j + 2)): the cell
// left of and above it, and the fractions towards the next on a 1/32-cell lattice.
struct CellPoint {
    long i = 0;
    long j = 0;
    float fx = 0.0f;
    float fy = 0.0f;
};
CellPoint cellPoint(body_shape::V2 p);

// Bilinear read of a cell grid at pixel p (or at its cell point); edges repeat.
// std::invalid_argument for an empty or short grid.
float sampleCell(const Grid& grid, body_shape::V2 p);
float sampleCellAt(const Grid& grid, const CellPoint& c);

// The summed displacement at p; `weights`, when given, receives each person's weight (at least
// min(persons, 8) entries).
body_shape::V2 combine(body_shape::V2 p, std::span<const Person> persons, float* weights);

// combine at p times the fold scale there (1 when `fold` is empty).
body_shape::V2 displacementAt(body_shape::V2 p, std::span<const Person> persons, const Grid& fold);

// The median body scale of the persons (unknown scales left out); 1 for none.
double medianS(std::span<const Person> persons);

} // namespace body_multi
