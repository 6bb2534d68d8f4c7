#pragma once
// The acceptance thresholds of a ruler, set from the similarities of people it was not learnt
// from. "theta": a lone enrolled person takes at most the allowed share of impostor faces (one
// photo enrolled, one photo of another person shown). "margin": with two enrolled people, a face
// of the first is handed to the second (the second scores at least theta and beats the first by
// the margin) at most the allowed share of times.

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::ruler {

struct HeldOutScores {
    std::vector<double> genuine;  // same person: enrolled photo, shown photo
    std::vector<double> impostor; // different people
    // A same-person pair and, for its shown photo, the similarity to another person's template.
    struct Triple {
        double own = 0.0, other = 0.0;
    };
    std::vector<Triple> triples;

    void add(const HeldOutScores& more);
};

struct Thresholds {
    double theta = 0.0, margin = 0.0;
    double genuineAccepted = 0.0;  // share of genuine pairs at or above theta
    double impostorAccepted = 0.0; // share of impostor pairs at or above theta
    double handedOver = 0.0;       // share of triples handed to the other person at the margin
    double marginRefused = 0.0;    // share of genuine pairs at or above theta that the margin refuses
};

// theta: the smallest value (in steps of 0.001) at which at most `impostorShare` of the impostor
// similarities reach it; margin: the smallest (in steps of 0.001) at which at most `handOverShare`
// of the triples are handed over. Throws std::invalid_argument without impostor pairs.
Thresholds calibrate(const HeldOutScores& scores, double impostorShare, double handOverShare);

// The share of values at or above t.
double shareAtOrAbove(const std::vector<double>& values, double t);

// "theta=0.412 margin=0.050 theta_up=0.451 margin_up=0.060"
std::string confLine(const Thresholds& full, const Thresholds& upper);

} // namespace orvane::ruler
