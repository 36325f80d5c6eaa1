#pragma once

// How launcher and settings files mean a value as on or off: false, null, 0 and empty
// strings, lists and objects are off; everything else is on.
namespace kestrune {

template <class Json>
bool truthy(const Json& value) {
    if (value.is_boolean()) return value.template get<bool>();
    if (value.is_number_integer()) return value.template get<long long>() != 0;
    if (value.is_number()) return value.template get<double>() != 0.0;
    // A JSON string is not a container to the library, so empty() never sees its text.
    if (value.is_string()) return !value.template get_ref<const typename Json::string_t&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return false;
}

}  // namespace kestrune
