#pragma once

// How launcher and settings files mean a value as on or off: false, null, 0 and empty
// strings, lists and objects are off; everything else is on.
namespace kestrune {

template <class Json>
bool truthy(const Json& value) {
    if (value.is_boolean()) return value.template get<bool>();
    if (value.is_number_integer()) return value.template get<long long>() != 0;
    if (value.is_number()) return value.template get<double>() != 0.0;
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
    return false;
}

}  // namespace kestrune
