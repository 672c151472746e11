// A scale's records as objects of named columns (the names the library's
// column table gives), read and written through scalectl children like runs.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/types.h"

namespace scalectl::serve {

struct Column {
    std::string name;
    int kind = 0;  // SCALELINK_KIND_... as the write form takes it
};

// The columns of a type's write form, in its order (index 0: column 1).
std::vector<Column> writeColumns(const TypeInfo& type);
// A write-form line ("," between columns) as an object: integers and flags
// as JSON numbers, decimals and everything else as texts ("2.99").
nlohmann::json recordObject(const std::vector<Column>& columns, const std::string& line);
// The line with the object's columns put in; throws std::invalid_argument
// naming an unknown column or a value of the wrong JSON type.
std::string lineWith(const std::vector<Column>& columns, const std::string& line,
                     const nlohmann::json& values);

}  // namespace scalectl::serve
