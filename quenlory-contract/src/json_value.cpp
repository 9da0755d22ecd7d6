// JsonValue and JsonObject: number kinds, member order and equality.
#include <algorithm>
#include <cmath>
#include <limits>

#include "contract/json.h"

namespace quenlory {

// The members pass through from_members, so sorting and the handling of repeated keys follow the
// same rules as for any other list.
JsonObject::JsonObject(std::initializer_list<Member> members)
    : JsonObject(from_members(std::vector<Member>(members))) {}

JsonObject JsonObject::from_members(std::vector<Member> members, Order order) {
  JsonObject o(order);
  if (order == Order::ByKey) {
    // Stability matters here: equal keys stay in the order given, so the last of a run is the last
    // one supplied. For example b:1, a:2, b:3 sorts to a:2, b:1, b:3 and ends as a:2, b:3.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
    // Of each run of equal keys, keep the last.
    auto keep = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (std::next(it) != members.end() && std::next(it)->first == it->first) continue;
      // The test avoids moving an element onto itself when nothing has been dropped yet.
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
    members.erase(keep, members.end());
  }
  // In insertion order the list is stored untouched, repeated keys included.
  o.members_ = std::move(members);
  return o;
}

// Binary search, valid only while members_ is sorted by key, so callers check for Order::ByKey
// first.
std::vector<JsonObject::Member>::iterator JsonObject::lower_bound(std::string_view key) {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.first < k; });
}

const JsonValue* JsonObject::find(std::string_view key) const {
  // The cast is sound because the non-const overload only reads the members.
  return const_cast<JsonObject*>(this)->find(key);
}

JsonValue* JsonObject::find(std::string_view key) {
  if (order_ == Order::ByKey) {
    auto it = lower_bound(key);
    return it != members_.end() && it->first == key ? &it->second : nullptr;
  }
  // Searching from the back makes the last of several equal keys win, the same choice from_members
  // makes when it sorts.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

std::size_t JsonObject::count(std::string_view key) const {
  if (order_ == Order::ByKey) return contains(key) ? 1 : 0;
  return std::count_if(members_.begin(), members_.end(),
                       [&](const Member& m) { return m.first == key; });
}

void JsonObject::set(std::string key, JsonValue value) {
  if (order_ == Order::ByKey) {
    auto it = lower_bound(key);
    if (it != members_.end() && it->first == key)
      it->second = std::move(value);
    else
      members_.emplace(it, std::move(key), std::move(value));
    return;
  }
  // Insertion order keeps the position of the first match and drops later repeats. Setting a to 4
  // in a:1, b:2, a:3 gives a:4, b:2.
  auto first = std::find_if(members_.begin(), members_.end(),
                            [&](const Member& m) { return m.first == key; });
  if (first == members_.end()) {
    members_.emplace_back(std::move(key), std::move(value));
    return;
  }
  first->second = std::move(value);
  // Removal starts after first, so first->first stays valid as the key to compare with.
  members_.erase(std::remove_if(std::next(first), members_.end(),
                                [&](const Member& m) { return m.first == first->first; }),
                 members_.end());
}

void JsonObject::append(std::string key, JsonValue value) {
  // A sorted object cannot hold repeats, so appending an existing key replaces its value there; in
  // insertion order it adds another member.
  if (order_ == Order::ByKey)
    set(std::move(key), std::move(value));
  else
    members_.emplace_back(std::move(key), std::move(value));
}

// The reference points into a vector, so a later insertion or erasure can invalidate it.
JsonValue& JsonObject::operator[](std::string_view key) {
  if (JsonValue* v = find(key)) return *v;
  if (order_ == Order::ByKey) return members_.emplace(lower_bound(key), key, JsonValue())->second;
  return members_.emplace_back(key, JsonValue()).second;
}

bool JsonObject::erase(std::string_view key) {
  auto n = members_.size();
  // Takes out every member with this key, in either order.
  members_.erase(std::remove_if(members_.begin(), members_.end(),
                                [&](const Member& m) { return m.first == key; }),
                 members_.end());
  return members_.size() != n;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
  // Equal sizes together with equal counts for each key of a also rule out keys found only in b.
  if (a.size() != b.size()) return false;
  if (a.order_ == JsonObject::Order::ByKey && b.order_ == JsonObject::Order::ByKey)
    return a.members_ == b.members_;
  // A repeated key compares by its last value, the one find gives.
  for (const auto& [k, v] : a.members_) {
    const JsonValue* mine = a.find(k);
    // Skips all but the last occurrence, so each distinct key is compared once. Thus a:1, a:2
    // equals a:9, a:2.
    if (mine != &v) continue;
    const JsonValue* other = b.find(k);
    if (!other || a.count(k) != b.count(k) || !(*other == *mine)) return false;
  }
  return true;
}

JsonValue::JsonValue(double d) {
  // NaN and the infinities have no JSON form, so they leave v_ at its default.
  if (std::isfinite(d)) v_ = d;
}

bool JsonValue::is_number() const {
  auto k = kind();
  return k == Kind::Unsigned || k == Kind::Signed || k == Kind::Float;
}

std::optional<bool> JsonValue::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<double> JsonValue::as_f64() const {
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

std::optional<std::uint64_t> JsonValue::as_u64() const {
  // No conversion takes place: a signed value or a float such as 5.0 gives nullopt.
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> JsonValue::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // An unsigned value converts only if it fits, so 5 gives 5 while 2^63 gives nullopt.
  if (auto* u = std::get_if<std::uint64_t>(&v_))
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
  return std::nullopt;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  const JsonObject* o = as_object();
  // A value that is not an object answers like an object without the key, which lets callers skip
  // a type check.
  return o ? o->find(key) : nullptr;
}

}  // namespace quenlory
