#pragma once
// Storyboards shipped in a bundle, loaded by name.
//
// A storyboard named N is the file "N.storyboard" in the bundle's resource
// folder, a JSON object:
//   {"initialViewController": {"view": VIEW}}      (the key may be absent)
//   VIEW = {"backgroundColor": "#RRGGBB", "frame": [x, y, width, height],
//           "subviews": [VIEW, ...]}               (every key optional)
// Colours are read with `colorFromHex`. A name that is empty or would leave
// the resource folder (a path separator, "." or ".."), a missing file and a
// file that is not such an object load no storyboard.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class Bundle;
class ViewController;

class Storyboard {
public:
    // Nothing when there is no loadable storyboard of that name.
    static std::shared_ptr<Storyboard> load(const std::string& name, const Bundle& bundle);

    explicit Storyboard(nlohmann::json document) : document_(std::move(document)) {}
    // A new view controller built from the description, or none when the storyboard has none.
    std::shared_ptr<ViewController> instantiateInitialViewController() const;

private:
    nlohmann::json document_;
};
