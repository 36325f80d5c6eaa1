#pragma once

#include <stdexcept>
#include <string>

namespace kestrune {

// The one exception type writers throw. Its text is a single sentence meant for the user:
// the interface shows it as "{what failed}:\n\n{text}".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrune
