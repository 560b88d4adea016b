#pragma once

// Looking into the view tree the app dumps as JSON (`dump` in a script).

#include <nlohmann/json.hpp>
#include <string>

namespace test_support {

// The first view of that name in a dump's tree, hidden or not.
inline const nlohmann::json* findView(const nlohmann::json& view, const std::string& name) {
    if (view.value("name", "") == name) return &view;
    if (auto subviews = view.find("subviews"); subviews != view.end())
        for (auto& child : *subviews)
            if (auto found = findView(child, name)) return found;
    return nullptr;
}

}  // namespace test_support
