// Panorama stitching: keypoints, descriptor matching, robust homographies
// between consecutive frames and their chain into the middle frame's plane.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "merge/merge.h"

namespace quenlory::panorama {

enum class PanoProjection : uint8_t { Auto = 0, Spherical = 1, Cylindrical = 2, Perspective = 3 };
const char* projection_name(PanoProjection p);

struct Keypoint {
  float x = 0;  // working-scale gray image coordinates
  float y = 0;
  std::array<float, 49> descriptor{};  // centred 7x7 patch of unit length
};

struct PointMatch {
  float x, y;  // point of the current frame
  float u, v;  // matched point of the previous frame
};

// Row-major 3x3; maps (x, y) to ((h0 x + h1 y + h2) / d, (h3 x + h4 y + h5) / d),
// d = max(h6 x + h7 y + h8, 1e-8).
struct Homography {
  std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};

  void map(double x, double y, double& ox, double& oy) const;
  double det() const;
  // Adjugate over determinant; none when |det| < 1e-12.
  std::optional<Homography> inverse() const;
  Homography operator*(const Homography& o) const;
};

struct PairFit {
  Homography f;  // frame i to frame i-1, full-resolution pixels
  uint32_t inliers = 0;
  double mean_error = 0;
};

struct Correspondence {
  double x, y, u, v;
};

// Longer side of the first frame at most 480 pixels, never enlarged.
float working_scale(const LinearImage& first);
std::vector<Keypoint> detect_keypoints(const LinearImage& frame, float s);
std::vector<PointMatch> match_descriptors(const std::vector<Keypoint>& current,
                                          const std::vector<Keypoint>& previous);
std::optional<PairFit> fit_pair(const std::vector<PointMatch>& matches, uint32_t width,
                                uint32_t height, double k);
std::optional<Homography> solve_homography4(const std::array<Correspondence, 4>& samples);

// projection: 0 Auto, 1 Spherical, 2 Cylindrical, 3 Perspective.
MergeOutcome stitch_panorama_advanced(const std::vector<LinearImage>& frames, uint8_t projection,
                                      bool auto_crop, bool fill_edges, float boundary_warp);

}  // namespace quenlory::panorama
