// The formats page: every data type and report, its text line column by
// column, its binary record and a worked example, from the library's type
// and column information.
#pragma once

#include <string>

namespace scalelink::docs {

// The whole page as Markdown; throws std::runtime_error when an example does
// not convert as the page would claim.
std::string formatsPage();

}  // namespace scalelink::docs
