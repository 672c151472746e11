// Records per data type, keyed by the type's key geometry. Not locked: the
// simulator guards it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace scalesim {

using Record = std::vector<std::uint8_t>;

class Store {
  public:
    using TypeMap = std::map<std::uint32_t, Record>;

    // Known types keep records of their own size (padded or cut); a type the
    // table does not know is keyed by 4 bytes and kept as given.
    void put(std::uint16_t type, Record record);
    // The same from bytes; a key already kept has its record overwritten in
    // place, without a new allocation.
    void put(std::uint16_t type, const std::uint8_t* data, std::size_t len);
    void erase(std::uint16_t type, std::uint32_t key);
    void clear(std::uint16_t type);
    void clearAll() { m_types.clear(); }

    const Record* exact(std::uint16_t type, std::uint32_t key) const;
    // The first record whose key is key or above.
    const Record* atOrAfter(std::uint16_t type, std::uint32_t key) const;
    std::vector<Record> all(std::uint16_t type) const;
    const TypeMap* type(std::uint16_t type) const;
    const std::map<std::uint16_t, TypeMap>& types() const { return m_types; }

    // The width of the type's key (4 for unknown types).
    static unsigned keyWidth(std::uint16_t type);
    static std::uint32_t keyOf(std::uint16_t type, const std::uint8_t* record, std::size_t len);

  private:
    std::map<std::uint16_t, TypeMap> m_types;
};

}  // namespace scalesim
