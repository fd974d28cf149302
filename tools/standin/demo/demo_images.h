#pragma once

#include <string>

namespace demo {

// A small PNG thumbnail (solid colour with a band), Base64-encoded, varying by family and grade.
std::string thumbnailBase64(int family, int grade);

} // namespace demo
