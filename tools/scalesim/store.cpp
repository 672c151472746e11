/*
 * Keeps records in one ordered map per data type, under a key read from the record's own first
 * bytes. Both forms of put fit a record to its type's size before taking the key, so lookups and
 * stored bytes agree. Lookups return pointers into the maps, which the caller must use or copy
 * before the record is changed or erased.
 */
#include "store.h"

#include <algorithm>

#include "data_types.h"

namespace scalesim {

unsigned Store::keyWidth(std::uint16_t type) {
    const DataType* t = findDataType(type);
    return t ? t->keyWidth : 4;
}

std::uint32_t Store::keyOf(std::uint16_t type, const std::uint8_t* record, std::size_t len) {
    return scalesim::keyOf(record, len, keyWidth(type));
}

void Store::put(std::uint16_t type, Record record) {
    if (const DataType* t = findDataType(type)) record.resize(t->recordSize);
    // Taken before the move below empties record.
    const std::uint32_t key = keyOf(type, record.data(), record.size());
    m_types[type][key] = std::move(record);
}

void Store::put(std::uint16_t type, const std::uint8_t* data, std::size_t len) {
    const DataType* t = findDataType(type);
    const std::size_t size = t ? t->recordSize : len;
    const std::size_t have = std::min(len, size);
    // The key of the record as kept: cut or padded with zeros.
    std::uint8_t head[4] = {};
    // Two bytes 07 00 for a known type of 68 bytes are keyed as 07 00 00 00, just as the padded
    // record would be.
    std::copy_n(data, std::min<std::size_t>(have, 4), head);
    Record& r = m_types[type][keyOf(type, head, std::min<std::size_t>(size, 4))];
    r.assign(data, data + have);
    r.resize(size);
}

void Store::erase(std::uint16_t type, std::uint32_t key) {
    auto it = m_types.find(type);
    if (it != m_types.end()) it->second.erase(key);
}

void Store::clear(std::uint16_t type) {
    m_types.erase(type);
}

const Store::TypeMap* Store::type(std::uint16_t type) const {
    auto it = m_types.find(type);
    return it == m_types.end() ? nullptr : &it->second;
}

const Record* Store::exact(std::uint16_t type, std::uint32_t key) const {
    const TypeMap* m = this->type(type);
    if (!m) return nullptr;
    auto it = m->find(key);
    return it == m->end() ? nullptr : &it->second;
}

// With keys 5 and 9 kept, 6 finds 9 and 10 finds nothing.
const Record* Store::atOrAfter(std::uint16_t type, std::uint32_t key) const {
    const TypeMap* m = this->type(type);
    if (!m) return nullptr;
    auto it = m->lower_bound(key);
    return it == m->end() ? nullptr : &it->second;
}

std::vector<Record> Store::all(std::uint16_t type) const {
    std::vector<Record> out;
    if (const TypeMap* m = this->type(type))
        for (const auto& [key, rec] : *m) out.push_back(rec);
    return out;
}

}  // namespace scalesim
