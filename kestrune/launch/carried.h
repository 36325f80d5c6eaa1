#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

// A JSON value held out of line, so that the records holding one (a launcher back-end's own
// keys of a game's file, a library entry's references, the settings file's data, a global
// feature's default choice), and every file that only passes them on, need not compile the
// JSON library; the files that look inside include it. Like std::optional<ordered_json>: it
// holds a value or none, copies are independent, and two are equal when both hold none or
// equal values.
namespace kestrune::launch {

class Carried {
public:
    using Json = nlohmann::ordered_json;

    Carried() noexcept;
    Carried(const Json& value);
    Carried(Json&& value);
    Carried(const Carried& other);
    Carried(Carried&& other) noexcept;
    Carried& operator=(const Carried& other);
    Carried& operator=(Carried&& other) noexcept;
    ~Carried();

    // An empty JSON object.
    static Carried object();

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    void reset() noexcept;

    // The value; as with std::optional, only while there is one.
    Json& operator*() { return *value_; }
    const Json& operator*() const { return *value_; }
    Json* operator->() { return value_.get(); }
    const Json* operator->() const { return value_.get(); }

    bool operator==(const Carried& other) const;

private:
    std::unique_ptr<Json> value_;
};

}  // namespace kestrune::launch
