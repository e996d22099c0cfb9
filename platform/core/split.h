// Cutting a text into its fields at a separator character.
#pragma once

#include <string_view>
#include <vector>

namespace platform {

// The fields of `text` between the separators, empty ones included: "a,,b" gives "a", "", "b"
// and an empty text one empty field. The views point into `text`.
inline std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        fields.push_back(text.substr(start, at - start));
        if (at == std::string_view::npos) return fields;
        start = at + 1;
    }
}

}  // namespace platform
