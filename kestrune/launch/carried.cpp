/*
 * Gives a JSON value held behind a unique pointer the copy, move and compare behaviour of a plain
 * value, with an empty pointer standing for no value.
 */
#include "kestrune/launch/carried.h"

#include <nlohmann/json.hpp>

namespace kestrune::launch {

Carried::Carried() noexcept = default;

Carried::Carried(const Json& value) : value_(std::make_unique<Json>(value)) {}

Carried::Carried(Json&& value) : value_(std::make_unique<Json>(std::move(value))) {}

Carried::Carried(const Carried& other) : value_(other.value_ ? std::make_unique<Json>(*other.value_) : nullptr) {}

Carried::Carried(Carried&& other) noexcept = default;

Carried& Carried::operator=(const Carried& other) {
    // The new copy is allocated before the old value is released, so a copy that throws leaves
    // this object as it was.
    if (this != &other) value_ = other.value_ ? std::make_unique<Json>(*other.value_) : nullptr;
    return *this;
}

Carried& Carried::operator=(Carried&& other) noexcept = default;

Carried::~Carried() = default;

Carried Carried::object() { return Carried(Json::object()); }

void Carried::reset() noexcept { value_.reset(); }

bool Carried::operator==(const Carried& other) const {
    if (!value_ || !other.value_) return !value_ && !other.value_;
    return *value_ == *other.value_;
}

}  // namespace kestrune::launch
