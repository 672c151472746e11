// A backup manifest sealed as its documentation says: manifest_sha256 is the
// SHA-256 of the manifest written with two-space indentation and a final LF,
// members in name order, with manifest_sha256 the empty string. Tests that
// change a manifest on purpose seal it again, so that the check they mean to
// reach is the one that refuses it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/sha256.h"

namespace scalectl::test {

inline std::string sealedManifest(nlohmann::json manifest) {
    manifest["manifest_sha256"] = "";
    manifest["manifest_sha256"] = scalectl::sha256Hex(manifest.dump(2) + "\n");
    return manifest.dump(2) + "\n";
}

}  // namespace scalectl::test
