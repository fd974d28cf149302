#pragma once

#include <string>

namespace demo {

// A square PNG picture `size` pixels wide (the family's colour with a band placed by the grade,
// in a frame), Base64-encoded.
std::string pictureBase64(int family, int grade, int size);

} // namespace demo
