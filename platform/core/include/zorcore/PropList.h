/*
 * Stores values of eight fixed types in one map of variants. The typed setters choose the
 * alternative that is stored, and the typed getters share one lookup that succeeds only for
 * exactly that type.
 */
#pragma once
// Property list of typed values under narrow keys: the custom section of a preset.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "zorcore/Strings.h"

namespace zorcore::proplist {

class PropList {
public:
    using Value = std::variant<float, double, bool, std::int32_t, std::int64_t, std::vector<float>, UTF16String,
                               std::vector<std::uint8_t>>;

    // Assignment replaces whatever the key held, even a value of another type. Nothing is
    // converted later: after SetFloat, GetDouble on the same key answers false.
    void SetFloat(const std::string& key, float v) { values_[key] = v; }
    void SetDouble(const std::string& key, double v) { values_[key] = v; }
    void SetBool(const std::string& key, bool v) { values_[key] = v; }
    void SetInt32(const std::string& key, std::int32_t v) { values_[key] = v; }
    void SetInt64(const std::string& key, std::int64_t v) { values_[key] = v; }
    // Taken by value and moved in, so a caller that passes a temporary pays for no element copy.
    void SetFloatVector(const std::string& key, std::vector<float> v) { values_[key] = std::move(v); }
    void SetString(const std::string& key, UTF16String v) { values_[key] = std::move(v); }
    void SetBytes(const std::string& key, std::vector<std::uint8_t> v) { values_[key] = std::move(v); }

    // Each getter answers false, leaving out untouched, when the key is absent
    // or holds a value of another type.
    bool GetFloat(const std::string& key, float& out) const { return Get(key, out); }
    bool GetDouble(const std::string& key, double& out) const { return Get(key, out); }
    bool GetBool(const std::string& key, bool& out) const { return Get(key, out); }
    bool GetInt32(const std::string& key, std::int32_t& out) const { return Get(key, out); }
    bool GetInt64(const std::string& key, std::int64_t& out) const { return Get(key, out); }
    bool GetFloatVector(const std::string& key, std::vector<float>& out) const { return Get(key, out); }
    bool GetString(const std::string& key, UTF16String& out) const { return Get(key, out); }
    bool GetBytes(const std::string& key, std::vector<std::uint8_t>& out) const { return Get(key, out); }

    bool Has(const std::string& key) const { return values_.count(key) != 0; }
    void Remove(const std::string& key) { values_.erase(key); }
    void Clear() { values_.clear(); }
    bool IsEmpty() const { return values_.empty(); }
    std::size_t Size() const { return values_.size(); }
    const std::map<std::string, Value>& Values() const { return values_; }

    // The stored type counts too: a float 1 and a double 1 under the same key make two lists
    // unequal.
    bool operator==(const PropList&) const = default;

private:
    template <typename T>
    bool Get(const std::string& key, T& out) const {
        // Uses find because operator[] would insert a missing key, and cannot be called in a const
        // method.
        auto it = values_.find(key);
        if (it == values_.end()) return false;
        // get_if answers null on a type mismatch, where std::get would throw.
        const T* v = std::get_if<T>(&it->second);
        if (!v) return false;
        out = *v;
        return true;
    }

    // Sorted by key, so a walk over Values() does not depend on insertion order.
    std::map<std::string, Value> values_;
};

} // namespace zorcore::proplist
